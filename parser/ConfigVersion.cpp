#include "parser/ConfigVersion.h"

#include "base/Errors.h"
#include "container/LaterElements.h"
#include "parser/KtMetaParser.h"

#include <cctype>
#include <vector>

namespace mirovar {

namespace {

// The first group of a brace text, or nullptr for a text without one or one that does not
// parse: a "version" or "root" element of another shape is no version or description.
const TMetaNode* FirstGroup(TMetaStringTree& tree, std::string_view text) {
    try {
        tree.ParseText(text);
    } catch (const EMirovarError&) {
        return nullptr;
    }
    if (tree.NodeCount() == 0 || tree.Root().Count() == 0) return nullptr;
    return &tree.Root().Item(0);
}

std::vector<std::string> TokensOrNone(std::string_view text) {
    try {
        return SplitList(text);
    } catch (const EMirovarError&) {
        return {};
    }
}

bool IsGuid(std::string_view text) {
    // Identifiers are 36 characters of hexadecimal digits and hyphens.
    if (text.size() != 36) return false;
    for (const char c : text)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return false;
    return true;
}

} // namespace

std::optional<TConfigVersion> ConfigVersionOf(std::string_view text) {
    // {{216,0,{80315,1,{…}}}}: the numbers of the group inside the outer one tell the
    // versions apart; anything after them, a group or a number, marks 8.3.
    TMetaStringTree tree;
    const TMetaNode* outer = FirstGroup(tree, text);
    if (!outer || outer->Count() == 0) return std::nullopt;
    const TMetaNode& inner = outer->Item(0);
    const std::vector<std::string> items = TokensOrNone(inner.Text());
    if (items.size() < 2) return std::nullopt;
    const std::string& major = items[0];
    const bool more = items.size() > 2 || inner.Count() > 0;
    if (major == "6") return TConfigVersion::V80;
    if (major == "106") return TConfigVersion::V81;
    if (major == "216") return more ? TConfigVersion::V83 : TConfigVersion::V82;
    if (major == "217") return TConfigVersion::V83;
    return std::nullopt;
}

std::string VersionName(TConfigVersion version) {
    switch (version) {
    case TConfigVersion::V80:
        return "8.0";
    case TConfigVersion::V81:
        return "8.1";
    case TConfigVersion::V82:
        return "8.2";
    case TConfigVersion::V83:
        return "8.3";
    }
    return {};
}

std::string DescriptionGuidOf(std::string_view rootText) {
    TMetaStringTree tree;
    const TMetaNode* root = FirstGroup(tree, rootText);
    if (!root) return {};
    // Only "2" and the identifier are brace notation: 8.3's signature after them is not.
    const std::string_view text = root->Text();
    const std::size_t first = text.find(',');
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    const std::vector<std::string> items = TokensOrNone(text.substr(0, second));
    if (items.size() != 2 || items[0] != "2" || !IsGuid(items[1])) return {};
    return items[1];
}

std::string LaterDescriptionGuid(const TElementSet& elements, const TElementSet::TElement& root) {
    std::string guid = DescriptionGuidOf(InflatedElementText(elements, root));
    if (guid.empty()) Fail("Неверный формат потока root");
    return guid;
}

std::optional<TConfigVersion> LaterVersionOf(const TElementSet& elements) {
    const TElementSet::TElement* item = elements.Find("version");
    if (!item) return std::nullopt;
    std::optional<TConfigVersion> version;
    try {
        version = ConfigVersionOf(InflatedElementText(elements, *item));
    } catch (const EMirovarError&) {
        return std::nullopt;
    }
    if (version == TConfigVersion::V80) return std::nullopt;
    return version;
}

} // namespace mirovar
