#include "parser/ConfigVersion.h"

#include "base/Errors.h"
#include "container/LaterElements.h"

#include <cctype>
#include <vector>

namespace mirovar {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// The items of the first brace group inside the outer one, "{216,0,{80315,1,{…}}}" giving
// "216", "0", "{": enough to tell the versions apart.
std::vector<std::string> InnerItems(std::string_view text) {
    std::size_t at = 0;
    auto skipSpaces = [&] {
        while (at < text.size() && IsSpace(text[at]))
            ++at;
    };
    std::vector<std::string> items;
    skipSpaces();
    if (at >= text.size() || text[at] != '{') return items;
    ++at;
    skipSpaces();
    if (at >= text.size() || text[at] != '{') return items;
    ++at;
    std::string item;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (IsSpace(c)) continue;
        if (c == ',' || c == '}') {
            items.push_back(item);
            item.clear();
            if (c == '}') return items;
        } else if (c == '{') {
            items.push_back("{");
            return items;
        } else {
            item += c;
        }
    }
    return {};
}

} // namespace

std::optional<TConfigVersion> ConfigVersionOf(std::string_view text) {
    const std::vector<std::string> items = InnerItems(text);
    if (items.size() < 2) return std::nullopt;
    const std::string& major = items[0];
    if (major == "6") return TConfigVersion::V80;
    if (major == "106") return TConfigVersion::V81;
    if (major == "216") return items.size() > 2 ? TConfigVersion::V83 : TConfigVersion::V82;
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
    std::size_t at = 0;
    while (at < rootText.size() && IsSpace(rootText[at]))
        ++at;
    if (rootText.substr(at, 3) != "{2,") return {};
    at += 3;
    const std::size_t end = rootText.find_first_of(",}", at);
    if (end == std::string_view::npos) return {};
    std::string guid(rootText.substr(at, end - at));
    // Identifiers are 36 characters of hexadecimal digits and hyphens.
    if (guid.size() != 36) return {};
    for (const char c : guid)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return {};
    return guid;
}

std::string LaterDescriptionGuid(ByteSpan container, const TDataItem& root) {
    std::string guid = DescriptionGuidOf(InflatedElementText(container, root));
    if (guid.empty()) Fail("Неверный формат потока root");
    return guid;
}

std::optional<TConfigVersion> LaterVersionOf(ByteSpan container, const TDataItem* item) {
    if (!item) return std::nullopt;
    std::optional<TConfigVersion> version;
    try {
        version = ConfigVersionOf(InflatedElementText(container, *item));
    } catch (const EMirovarError&) {
        return std::nullopt;
    }
    if (version == TConfigVersion::V80) return std::nullopt;
    return version;
}

} // namespace mirovar
