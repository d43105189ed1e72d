#pragma once
// The DBnames stream of an infobase as sorted links: metadata identifier + kind -> the number
// that 1C:Enterprise put into the name of the table or column ("_" + kind + number).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

struct TParamInfo {
    std::string Key;    // identifier (canonical, no braces) followed by Kind; the sort key
    std::string Extra;  // always empty here
    std::string Kind;   // as the stream writes it: "Fld", "VT", "Reference", ...
    std::string Number; // the digits as the stream writes them, not re-formatted
};

// One link; `identifier` is in braces, which the key drops.
TParamInfo MakeLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                    std::string_view number);

// Links in ascending key order (CompareAsciiNoCase); links with equal keys stay in the order
// they were added.
class TLinksList {
public:
    // Inserts after every link whose key compares less or equal. O(n) per call (the shift);
    // many links at once go through AddLinks.
    void AddLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                 std::string_view number);
    // The same list as AddLink for each record in turn, in O((n + m) log m).
    void AddLinks(std::vector<TParamInfo> links);

    // Binary search with the probe sequence low/high/middle = (low + high) / 2; among equal
    // keys it returns the one met first. -1 when no key equals identifier + kind.
    int IndexOfLink(std::string_view identifier, std::string_view kind) const;

    std::size_t Count() const { return links_.size(); }
    const TParamInfo& Item(std::size_t index) const { return links_.at(index); }
    const TParamInfo& operator[](std::size_t index) const { return links_[index]; }
    auto begin() const { return links_.begin(); }
    auto end() const { return links_.end(); }
    void Clear() { links_.clear(); }

private:
    std::vector<TParamInfo> links_;
};

// Adds the links of a DBnames text (single-byte, already in Windows-1251) to `links`.
// Malformed lines are skipped silently; nothing is thrown for bad input.
void ParseDBNames(std::string_view text, TLinksList& links);

} // namespace mirovar
