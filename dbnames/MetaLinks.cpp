#include "MetaLinks.h"

#include "container/Encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

namespace mirovar {

namespace {

// Where two prefixes differ they order as CompareAsciiNoCase orders the whole keys: a zero
// pad sorts first, as a key that ends there does.
std::uint64_t KeyPrefix(std::string_view key) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto c = i < key.size() ? static_cast<unsigned char>(AsciiUpper(key[i])) : 0u;
        prefix = prefix << 8 | c;
    }
    return prefix;
}

// The upper-case form of each hexadecimal digit, 0 for any other byte.
constexpr auto kHexUpper = [] {
    std::array<char, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<char>(c);
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(c + 32)] =
            static_cast<char>(c);
    return table;
}();

// The GUID text between its braces, 8-4-4-4-12 hex digits in either case -> upper case;
// false when malformed. Branch-free per digit: the digits of a GUID defeat prediction.
bool CanonicalGuid(std::string_view text, std::string& canonical) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return false;
    canonical.assign(text);
    bool valid = true;
    for (std::size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        const char upper = kHexUpper[static_cast<unsigned char>(text[i])];
        valid &= upper != 0;
        canonical[i] = upper;
    }
    return valid;
}

// A signed 32-bit decimal, not negative: optional sign, digits, nothing else. No blanks and
// no hex forms, as the text goes verbatim into a table name.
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

TLinksList::TSlot TLinksList::SlotOf(std::size_t link) const {
    return {KeyPrefix(links_[link].Key), link};
}

// Key order, then the order added: the list that inserting each link after all keys less or
// equal builds, as a total order.
bool TLinksList::Less(const TSlot& a, const TSlot& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = CompareAsciiNoCase(links_[a.link].Key, links_[b.link].Key);
    return c != 0 ? c < 0 : a.link < b.link;
}

void TLinksList::AddLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                         std::string_view number) {
    order_.reserve(order_.size() + 1); // so that nothing throws once the record is in
    links_.push_back(MakeLink(identifier, kind, extra, number));
    const TSlot slot = SlotOf(links_.size() - 1);
    const auto less = [this](const TSlot& a, const TSlot& b) { return Less(a, b); };
    order_.insert(std::upper_bound(order_.begin(), order_.end(), slot, less), slot);
}

void TLinksList::AddLinks(std::vector<TParamInfo> links) {
    if (links.empty()) return;
    order_.reserve(order_.size() + links.size());
    const std::size_t first = links_.size();
    if (first == 0)
        links_ = std::move(links);
    else
        links_.insert(links_.end(), std::make_move_iterator(links.begin()),
                      std::make_move_iterator(links.end()));
    const auto old = static_cast<std::ptrdiff_t>(order_.size());
    for (std::size_t link = first; link < links_.size(); ++link)
        order_.push_back(SlotOf(link));
    const auto less = [this](const TSlot& a, const TSlot& b) { return Less(a, b); };
    std::sort(order_.begin() + old, order_.end(), less);
    std::inplace_merge(order_.begin(), order_.begin() + old, order_.end(), less);
}

int TLinksList::IndexOfLink(std::string_view identifier, std::string_view kind) const {
    std::string key;
    key.reserve(identifier.size() + kind.size());
    key.append(identifier).append(kind);
    const std::uint64_t prefix = KeyPrefix(key);
    std::ptrdiff_t low = 0;
    auto high = static_cast<std::ptrdiff_t>(order_.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t middle = (low + high) / 2;
        const TSlot& slot = order_[static_cast<std::size_t>(middle)];
        int c = prefix < slot.prefix ? -1 : prefix > slot.prefix ? 1 : 0;
        if (c == 0) c = CompareAsciiNoCase(key, links_[slot.link].Key);
        if (c < 0)
            high = middle - 1;
        else if (c > 0)
            low = middle + 1;
        else
            return static_cast<int>(middle);
    }
    return -1;
}

namespace {

// The links of whole lines of a DBnames text, in order.
void ParseLines(std::string_view text, std::vector<TParamInfo>& parsed) {
    // Room for all the links the text can give: one per line, and such a line holds at least
    // 43 characters.
    const auto terminators =
        std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r');
    parsed.reserve(std::min(static_cast<std::size_t>(terminators) + 1, text.size() / 43));
    std::string guid;
    std::string braced;
    std::string_view kind;
    std::string_view number;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (ParseLine(text.substr(pos, end - pos), guid, kind, number)) {
            braced.assign(1, '{').append(guid).append(1, '}');
            parsed.push_back(MakeLink(braced, kind, {}, number));
        }
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
}

} // namespace

void ParseDBNames(std::string_view text, TLinksList& links) {
    text = text.substr(0, text.find('\0'));
    // A large stream is cut into parts at line starts and its parts read side by side: every
    // line feed ends a line, so the byte after one always starts a line, as it does for a
    // reading from the start.
    constexpr std::size_t kPartSize = 1 << 20;
    constexpr std::size_t kMaxParts = 8;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::min({kMaxParts, cores, text.size() / kPartSize + 1});
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t k = 1; k < parts && from < text.size(); ++k) {
        const std::size_t feed = text.find('\n', std::max(from, text.size() * k / parts));
        if (feed == std::string_view::npos) break;
        pieces.push_back(text.substr(from, feed + 1 - from));
        from = feed + 1;
    }
    pieces.push_back(text.substr(from));

    std::vector<std::vector<TParamInfo>> parsed(pieces.size());
    std::vector<std::exception_ptr> errors(pieces.size());
    std::vector<std::thread> threads;
    auto read = [&](std::size_t k) {
        try {
            ParseLines(pieces[k], parsed[k]);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    try {
        for (std::size_t k = 1; k < pieces.size(); ++k)
            threads.emplace_back(read, k);
    } catch (const std::system_error&) {
        // Without more threads the parts left are read here.
    }
    read(0);
    for (std::size_t k = threads.size() + 1; k < pieces.size(); ++k)
        read(k);
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    if (parsed.size() == 1) return links.AddLinks(std::move(parsed[0]));
    std::size_t total = 0;
    for (const auto& part : parsed)
        total += part.size();
    std::vector<TParamInfo> all;
    all.reserve(total);
    for (auto& part : parsed)
        all.insert(all.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    links.AddLinks(std::move(all));
}

} // namespace mirovar
