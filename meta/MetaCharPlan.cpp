#include "MetaCharPlan.h"

#include <algorithm>

namespace mirovar {

namespace {

// The character after the opening quotation mark of a type group ("S", "N", "D" or "#");
// 0 for a text too short to have one.
char TypeLetter(std::string_view text) {
    return text.size() >= 2 ? text[1] : '\0';
}

std::uint8_t FlagOf(char letter) {
    switch (letter) {
    case '#':
        return vfReference;
    case 'D':
        return vfDate;
    case 'N':
        return vfNumber;
    case 'S':
        return vfString;
    default:
        return 0;
    }
}

bool IsPattern(std::string_view text) {
    return text.size() >= 8 && text.substr(1, 7) == "Pattern";
}

} // namespace

TMetaCharPlan::TMetaCharPlan(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    typeIds_ = MadeTypeIds(top);
    const TMetaNode& header = top.Item(0);
    // 8.1 and later open the header with a layout version and the object's own type
    // identifiers instead of 8.0's list of value types.
    if (element.Version() == TConfigVersion::V80) ReadTypeIds(header);
    for (std::size_t i = 0; i < header.Count(); ++i) {
        if (IsPattern(header.Item(i).Text())) {
            ReadPattern(header.Item(i));
            break;
        }
    }
    ForEachMemberCollection(
        top, AttributesId, TabularPartsId,
        [&](const TMetaNode& c) { attributes_ = TMetaCharPlanFieldList(c); },
        [&](const TMetaNode& c) { tabularParts_ = std::make_unique<TMetaCharPlanTableList>(c); });
}

void TMetaCharPlan::ReadTypeIds(const TMetaNode& header) {
    // Token 0 is a count n; tokens 1..n are passed over and n+1..2n are the identifiers.
    const std::vector<std::string> tokens = SplitList(header.Text());
    const std::int32_t n = StrToInt(TokenAt(tokens, 0));
    if (n <= 0) return;
    const auto count = static_cast<std::size_t>(n);
    // Fail before reserving: a count the tokens cannot back is an index error, not a
    // reason to allocate for it.
    if (tokens.size() < 2 * count + 1) FailListIndex(std::max(count + 1, tokens.size()));
    valueTypeIds_.reserve(count);
    for (std::size_t i = 1; i <= count; ++i)
        valueTypeIds_.push_back(AsciiUpperCase(tokens[count + i]));
}

void TMetaCharPlan::ReadPattern(const TMetaNode& pattern) {
    if (pattern.Count() < 2) {
        const std::string_view text = pattern.Item(0).Text();
        switch (TypeLetter(text)) {
        case '#':
            valueKind_ = AsciiUpperCase(text).find(kNamelessRefType) != std::string::npos
                             ? vkNamelessRef
                             : vkReference;
            break;
        case 'D':
            valueKind_ = vkDate;
            break;
        case 'N':
            valueKind_ = vkNumber;
            break;
        case 'S':
            valueKind_ = vkString;
            break;
        default:
            break;
        }
    } else {
        valueKind_ = vkComposite;
    }
    for (std::size_t i = 0; i < pattern.Count(); ++i)
        valueFlags_ |= FlagOf(TypeLetter(pattern.Item(i).Text()));
}

TMetaCharPlanList::TMetaCharPlanList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::CharPlan, source);
}

} // namespace mirovar
