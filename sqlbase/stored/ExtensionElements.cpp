/*
 * Turns an extension's listing into a flat set of named elements. ExtensionElements finds the
 * listing's row by name, inflates it unless it is already plain text, and has TopGroups cut it
 * into three brace groups. The first two are packed again as elements of their own; the third is
 * split by FlatItems into pairs of name and Base64 hash, and each hash, rewritten as hex, is
 * looked up among the same rows. The pieces in between are views into one buffer, and a malformed
 * listing ends in BadListing.
 */
#include "sqlbase/stored/ExtensionElements.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/Inflate.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mirovar {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Never returns, so callers may rely on the tested condition right after the call, as with `*hash`
// below.
[[noreturn]] void BadListing() {
    Fail("Неверный формат описания расширения в CONFIGCAS");
}

// The brace groups of a text at its own level, each with its braces; quoted texts may hold
// braces and commas.
std::vector<std::string_view> TopGroups(std::string_view text) {
    std::vector<std::string_view> groups;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') quoted = false; // a doubled quote reopens at once
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            // Only an outermost brace sets the start: `{a,{b}},{c}` gives `{a,{b}}` and `{c}`.
            // Text between the groups is passed over.
            if (depth++ == 0) start = i;
        } else if (c == '}') {
            if (depth == 0) BadListing();
            if (--depth == 0) groups.push_back(text.substr(start, i - start + 1));
        }
    }
    if (depth != 0 || quoted) BadListing();
    return groups;
}

// The items of one group without nested groups, split at its commas, quotes kept.
std::vector<std::string_view> FlatItems(std::string_view group) {
    std::vector<std::string_view> items;
    // Needs a group with both its braces, as TopGroups returns it.
    const std::string_view inner = group.substr(1, group.size() - 2);
    bool quoted = false;
    std::size_t start = 0;
    // Runs one step past the end so that the last item is pushed too; `{}` therefore gives one
    // empty item, not none.
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i < inner.size() && inner[i] == '"') quoted = !quoted;
        if (i == inner.size() || (!quoted && inner[i] == ',')) {
            items.push_back(inner.substr(start, i - start));
            start = i + 1;
        } else if (!quoted && (inner[i] == '{' || inner[i] == '}')) {
            BadListing();
        }
    }
    return items;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Base64 to lowercase hex; nullopt for anything else. Line breaks are skipped.
std::optional<std::string> Base64Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    std::uint32_t bits = 0;
    // Bits not yet written out. `TW` is 19 and 22, so bits is 1238 and count 12; 1238 >> 4 is 77,
    // written as `4d`, and 4 bits wait for the next character. Older bits stay above these, and
    // the cast to a byte cuts them off.
    int count = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=' || c == '\r' || c == '\n' || c == ' ')
            continue;
        else
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            const auto byte = static_cast<std::uint8_t>(bits >> count);
            hex.push_back(kDigits[byte >> 4]);
            hex.push_back(kDigits[byte & 15]);
        }
    }
    // A remainder under 8 bits is dropped: 27 characters carry 162 bits, which is 20 bytes and 2
    // bits over.
    return hex;
}

TBytes Packed(std::string_view text) {
    std::string whole(kBom);
    whole.append(text);
    return DeflateRaw(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
}

// The result points into `rows` and lives no longer than they do. Ignoring case lets the lowercase
// hex of Base64Hex match names in capitals.
const TConfigElement* FindRow(const std::vector<TConfigElement>& rows, std::string_view name) {
    for (const TConfigElement& row : rows)
        if (SameAsciiNoCase(row.Name, name)) return &row;
    return nullptr;
}

} // namespace

std::vector<TConfigElement> ExtensionElements(const std::vector<TConfigElement>& rows,
                                              std::string_view configVersion) {
    const TConfigElement* listing = FindRow(rows, configVersion);
    if (!listing) Fail("Не найдено описание расширения в CONFIGCAS: " + std::string(configVersion));
    const std::string_view stored(reinterpret_cast<const char*>(listing->Data.data()),
                                  listing->Data.size());
    // Declared outside the `if` because `text`, `groups` and `files` are views into it. It stays
    // empty when the row is plain text, and `stored` is then used instead.
    TBytes inflated;
    if (!stored.starts_with(kBom))
        inflated = InflateRawBuffer(listing->Data.data(), listing->Data.size());
    std::string_view text =
        inflated.empty()
            ? stored
            : std::string_view(reinterpret_cast<const char*>(inflated.data()), inflated.size());
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());

    // A version block, a root block and the list of files, with no braces around them.
    const std::vector<std::string_view> groups = TopGroups(text);
    if (groups.size() != 3) BadListing();
    std::vector<TConfigElement> elements;
    elements.push_back({"version", Packed(groups[0])});
    elements.push_back({"root", Packed(groups[1])});
    const std::vector<std::string_view> files = FlatItems(groups[2]);
    if (files.empty() || files.size() % 2 == 0) BadListing();
    // Item 0 stands before the pairs, so a valid list has an odd length: `{2,"a",x,"b",y}` has 5
    // items and the pairs start at 1 and 3.
    for (std::size_t i = 1; i + 1 < files.size(); i += 2) {
        const std::string_view quoted = Trimmed(files[i]);
        // The length test keeps a lone quote from passing as both the opening and the closing one.
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') BadListing();
        const std::optional<std::string> hash = Base64Hex(files[i + 1]);
        if (!hash) BadListing();
        if (const TConfigElement* row = FindRow(rows, *hash))
            elements.push_back(
                {Utf8ToWin1251Lossy(quoted.substr(1, quoted.size() - 2)), row->Data});
    }
    return elements;
}

} // namespace mirovar
