#include "MetaLinks.h"

#include "container/Encoding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace mirovar {

namespace {

bool KeyLess(const TParamInfo& a, const TParamInfo& b) {
    return CompareAsciiNoCase(a.Key, b.Key) < 0;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The GUID text between its braces, 8-4-4-4-12 hex digits in either case -> upper case;
// false when malformed.
bool CanonicalGuid(std::string_view text, std::string& canonical) {
    if (text.size() != 36) return false;
    canonical.assign(text);
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        char& c = canonical[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else {
            if (!IsHexDigit(c)) return false;
            c = AsciiUpper(c);
        }
    }
    return true;
}

// Optional sign and decimal digits, within 32 bits. Stricter than StrToInt on purpose: no
// blanks and no "$"/"0x" hex, as the text goes verbatim into a table name.
bool IsNonNegativeInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{1} << 31) return false;
    }
    if (negative) return value == 0;
    return value <= INT32_MAX;
}

// One line of the stream; false when it gives no link.
bool ParseLine(std::string_view line, std::string& guid, std::string_view& kind,
               std::string_view& number) {
    if (line.size() < 37) return false;
    const std::size_t open = line.find('{');
    const std::size_t close = line.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    const std::string_view entry = line.substr(open + 1, close - open - 1);

    const std::size_t comma = entry.find(',');
    if (comma == std::string_view::npos) return false;
    if (!CanonicalGuid(entry.substr(0, comma), guid)) return false;

    const std::string_view rest = entry.substr(comma + 1);
    const std::size_t quote = rest.find('"');
    if (quote == std::string_view::npos) return false;
    const std::size_t endQuote = rest.find('"', quote + 1);
    if (endQuote == std::string_view::npos) return false;
    kind = rest.substr(quote + 1, endQuote - quote - 1);
    // The separator after the kind is skipped unseen.
    number = endQuote + 2 <= rest.size() ? rest.substr(endQuote + 2) : std::string_view{};
    return IsNonNegativeInt32(number);
}

} // namespace

TParamInfo MakeLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                    std::string_view number) {
    TParamInfo link;
    const std::string_view bare =
        identifier.size() >= 2 ? identifier.substr(1, identifier.size() - 2) : std::string_view{};
    link.Key.reserve(bare.size() + kind.size());
    link.Key.append(bare).append(kind);
    link.Extra = extra;
    link.Kind = kind;
    link.Number = number;
    return link;
}

void TLinksList::AddLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                         std::string_view number) {
    TParamInfo link = MakeLink(identifier, kind, extra, number);
    const auto at = std::upper_bound(links_.begin(), links_.end(), link, KeyLess);
    links_.insert(at, std::move(link));
}

void TLinksList::AddLinks(std::vector<TParamInfo> links) {
    if (links.empty()) return;
    // Inserting each one after all keys less or equal is a stable sort of the added ones,
    // merged after the links already held.
    std::stable_sort(links.begin(), links.end(), KeyLess);
    const auto old = static_cast<std::ptrdiff_t>(links_.size());
    links_.insert(links_.end(), std::make_move_iterator(links.begin()),
                  std::make_move_iterator(links.end()));
    std::inplace_merge(links_.begin(), links_.begin() + old, links_.end(), KeyLess);
}

int TLinksList::IndexOfLink(std::string_view identifier, std::string_view kind) const {
    std::string key;
    key.reserve(identifier.size() + kind.size());
    key.append(identifier).append(kind);
    std::ptrdiff_t low = 0;
    auto high = static_cast<std::ptrdiff_t>(links_.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t middle = (low + high) / 2;
        const int c = CompareAsciiNoCase(key, links_[static_cast<std::size_t>(middle)].Key);
        if (c < 0)
            high = middle - 1;
        else if (c > 0)
            low = middle + 1;
        else
            return static_cast<int>(middle);
    }
    return -1;
}

void ParseDBNames(std::string_view text, TLinksList& links) {
    text = text.substr(0, text.find('\0'));
    std::vector<TParamInfo> parsed;
    std::string guid;
    std::string braced;
    std::string_view kind;
    std::string_view number;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eol = text.find_first_of("\r\n", pos);
        const std::size_t end = eol == std::string_view::npos ? text.size() : eol;
        if (ParseLine(text.substr(pos, end - pos), guid, kind, number)) {
            braced.assign(1, '{').append(guid).append(1, '}');
            parsed.push_back(MakeLink(braced, kind, {}, number));
        }
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    links.AddLinks(std::move(parsed));
}

} // namespace mirovar
