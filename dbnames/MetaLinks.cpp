#include "MetaLinks.h"

#include "base/Encoding.h"
#include "base/Processors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace mirovar {

namespace {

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
bool CanonicalGuid(std::string_view text, char (&canonical)[36]) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return false;
    bool valid = true;
    for (std::size_t i = 0; i < 36; ++i) {
        const char upper = kHexUpper[static_cast<unsigned char>(text[i])];
        valid &= upper != 0 || i == 8 || i == 13 || i == 18 || i == 23;
        canonical[i] = upper;
    }
    canonical[8] = canonical[13] = canonical[18] = canonical[23] = '-';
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

} // namespace

// One line of the stream appended to `parsed` as a link; false when it gives none.
bool TLinksList::ParseLine(std::string_view line, TChunk& parsed) {
    if (line.size() < 37) return false;
    const std::size_t open = line.find('{');
    const std::size_t close = line.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    const std::string_view entry = line.substr(open + 1, close - open - 1);

    const std::size_t comma = entry.find(',');
    if (comma == std::string_view::npos) return false;
    char guid[36];
    if (!CanonicalGuid(entry.substr(0, comma), guid)) return false;

    const std::string_view rest = entry.substr(comma + 1);
    const std::size_t quote = rest.find('"');
    if (quote == std::string_view::npos) return false;
    const std::size_t endQuote = rest.find('"', quote + 1);
    if (endQuote == std::string_view::npos) return false;
    const std::string_view kind = rest.substr(quote + 1, endQuote - quote - 1);
    // The separator after the kind is skipped unseen.
    const std::string_view number =
        endQuote + 2 <= rest.size() ? rest.substr(endQuote + 2) : std::string_view{};
    if (!IsNonNegativeInt32(number)) return false;
    // A record holds a kind of up to 2 GB.
    if (kind.size() > INT32_MAX) return false;

    parsed.Add({guid, sizeof guid}, kind, {}, number, true);
    return true;
}

void TLinksList::TChunk::Add(std::string_view front, std::string_view kind, std::string_view extra,
                             std::string_view number, bool kindInKey) {
    const std::size_t keySize = front.size() + (kindInKey ? kind.size() : 0);
    if (keySize > UINT32_MAX || number.size() > UINT32_MAX || extra.size() > UINT32_MAX ||
        kind.size() > INT32_MAX)
        throw std::length_error("A link's text is too long");
    // Should the record not go in, the text is only bytes that no record points at.
    TRecord record{};
    record.offset = text.size();
    record.keySize = static_cast<std::uint32_t>(keySize);
    record.numberSize = static_cast<std::uint32_t>(number.size());
    record.extraSize = static_cast<std::uint32_t>(extra.size());
    record.kindSize = static_cast<std::uint32_t>(kind.size()) & INT32_MAX;
    record.kindApart = !kindInKey;
    text.append(front);
    if (kindInKey) text.append(kind);
    text.append(number).append(extra);
    if (!kindInKey) text.append(kind);
    records.push_back(record);
}

TParamInfo TLinksList::TChunk::At(std::size_t index) const {
    const TRecord& r = records[index];
    const std::string_view all(text);
    TParamInfo link;
    std::size_t at = r.offset;
    link.Key = all.substr(at, r.keySize);
    link.Number = all.substr(at += r.keySize, r.numberSize);
    link.Extra = all.substr(at += r.numberSize, r.extraSize);
    link.Kind = r.kindApart ? all.substr(at + r.extraSize, r.kindSize)
                            : link.Key.substr(r.keySize - r.kindSize);
    return link;
}

// Key order, then the order added: the list that inserting each link after all keys less or
// equal builds, as a total order.
bool TLinksList::Less(const TSlot& a, const TSlot& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = CompareAsciiNoCase(Record(a).Key, Record(b).Key);
    if (c != 0) return c < 0;
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.index < b.index;
}

std::vector<TLinksList::TSlot> TLinksList::SortedSlots(const TChunk& records, std::uint32_t chunk) {
    const std::size_t count = records.records.size();
    std::vector<TSlot> slots;
    slots.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        slots.push_back(
            {AsciiNoCasePrefix(records.At(i).Key), chunk, static_cast<std::uint32_t>(i)});
    std::sort(slots.begin(), slots.end(), [&records](const TSlot& a, const TSlot& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = CompareAsciiNoCase(records.At(a.index).Key, records.At(b.index).Key);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    return slots;
}

void TLinksList::AddSortedChunks(std::vector<TChunk>& chunks,
                                 std::vector<std::vector<TSlot>>& slots) {
    std::size_t added = 0;
    for (const auto& part : slots)
        added += part.size();
    if (added == 0) return;
    // Everything that allocates comes first: once a chunk is in, nothing throws.
    order_.reserve(order_.size() + added);
    chunks_.reserve(chunks_.size() + chunks.size());
    std::vector<std::size_t> bounds;
    bounds.reserve(slots.size() + 2);
    bounds.push_back(0);
    if (!order_.empty()) bounds.push_back(order_.size());
    for (auto& chunk : chunks)
        chunks_.push_back(std::move(chunk));
    for (const auto& part : slots) {
        if (part.empty()) continue;
        order_.insert(order_.end(), part.begin(), part.end());
        bounds.push_back(order_.size());
    }
    // Sorted runs side by side, merged in pairs until one is left.
    const auto less = [this](const TSlot& a, const TSlot& b) { return Less(a, b); };
    while (bounds.size() > 2) {
        std::size_t kept = 1;
        for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
            if (i + 2 < bounds.size()) {
                const auto at = [this](std::size_t n) {
                    return order_.begin() + static_cast<std::ptrdiff_t>(n);
                };
                std::inplace_merge(at(bounds[i]), at(bounds[i + 1]), at(bounds[i + 2]), less);
                bounds[kept++] = bounds[i + 2];
            } else {
                bounds[kept++] = bounds[i + 1];
            }
        }
        bounds.resize(kept);
    }
    IndexBuckets();
}

std::optional<std::uint32_t> TLinksList::BucketOf(std::uint64_t prefix) {
    std::uint32_t bucket = 0;
    for (int shift = 56; shift >= 32; shift -= 8) {
        const auto c = static_cast<unsigned char>(prefix >> shift);
        // Folded: the digits, then A..F, in the order of their bytes.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        bucket = bucket << 4 | static_cast<std::uint32_t>(digit);
    }
    return bucket;
}

void TLinksList::IndexBuckets() noexcept {
    if (order_.size() < kBucketsFrom) {
        buckets_.clear();
        return;
    }
    try {
        buckets_.assign(2 * kBuckets, 0);
    } catch (const std::bad_alloc&) {
        buckets_.clear(); // searches go through the whole list
        return;
    }
    // Sorted keys with the same four digits stand side by side; an empty range stays 0..0.
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (const std::optional<std::uint32_t> b = BucketOf(order_[i].prefix)) {
            if (buckets_[2 * *b + 1] == 0) buckets_[2 * *b] = static_cast<std::uint32_t>(i);
            buckets_[2 * *b + 1] = static_cast<std::uint32_t>(i + 1);
        }
}

void TLinksList::AddLink(std::string_view identifier, std::string_view kind, std::string_view extra,
                         std::string_view number) {
    order_.reserve(order_.size() + 1); // so that nothing throws once the record is in
    if (chunks_.empty()) chunks_.emplace_back();
    TChunk& chunk = chunks_.back();
    // The key drops the identifier's braces.
    const std::string_view bare =
        identifier.size() >= 2 ? identifier.substr(1, identifier.size() - 2) : std::string_view{};
    chunk.Add(bare, kind, extra, number, true);
    const std::size_t index = chunk.records.size() - 1;
    const TSlot slot = {AsciiNoCasePrefix(chunk.At(index).Key),
                        static_cast<std::uint32_t>(chunks_.size() - 1),
                        static_cast<std::uint32_t>(index)};
    const auto less = [this](const TSlot& a, const TSlot& b) { return Less(a, b); };
    order_.insert(std::upper_bound(order_.begin(), order_.end(), slot, less), slot);
    IndexBuckets();
}

void TLinksList::AddLinks(const std::vector<TParamInfo>& links) {
    if (links.empty()) return;
    std::vector<TChunk> chunks(1);
    TChunk& chunk = chunks.front();
    for (const TParamInfo& link : links) {
        const bool kindInKey = link.Key.size() >= link.Kind.size() &&
                               link.Key.substr(link.Key.size() - link.Kind.size()) == link.Kind;
        chunk.Add(kindInKey ? link.Key.substr(0, link.Key.size() - link.Kind.size()) : link.Key,
                  link.Kind, link.Extra, link.Number, kindInKey);
    }
    std::vector<std::vector<TSlot>> slots;
    slots.push_back(SortedSlots(chunk, static_cast<std::uint32_t>(chunks_.size())));
    AddSortedChunks(chunks, slots);
}

int TLinksList::IndexOfLink(std::string_view identifier, std::string_view kind) const {
    // The key is put together on the stack when it fits, so that a lookup allocates nothing.
    char buffer[128];
    std::string longer;
    std::string_view key;
    const std::size_t size = identifier.size() + kind.size();
    if (size <= sizeof buffer) {
        std::copy(kind.begin(), kind.end(),
                  std::copy(identifier.begin(), identifier.end(), buffer));
        key = {buffer, size};
    } else {
        longer.reserve(size);
        longer.append(identifier).append(kind);
        key = longer;
    }
    const std::uint64_t prefix = AsciiNoCasePrefix(key);
    // With the ranges of the keys' first four digits, a probe outside the key's range is
    // decided by its place alone: the search probes as the plain one does (and so finds the
    // same one among equal keys) but reads only the slots of that range.
    std::ptrdiff_t from = 0;
    auto to = static_cast<std::ptrdiff_t>(order_.size());
    if (!buckets_.empty()) {
        if (const std::optional<std::uint32_t> b = BucketOf(prefix)) {
            from = buckets_[2 * *b];
            to = buckets_[2 * *b + 1];
            if (from == to) return -1;
            // A range of the usual few cache lines is fetched at once rather than one probe
            // after another, so that the search waits for memory once; a range far larger
            // than identifiers spread evenly give is left to the probes.
            constexpr std::ptrdiff_t kLine = 64 / sizeof(TSlot);
            if (to - from <= 8 * kLine) {
                for (std::ptrdiff_t i = from; i < to; i += kLine)
                    __builtin_prefetch(&order_[static_cast<std::size_t>(i)]);
                __builtin_prefetch(&order_[static_cast<std::size_t>(to - 1)]);
            }
        }
    }
    std::ptrdiff_t low = 0;
    auto high = static_cast<std::ptrdiff_t>(order_.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t middle = (low + high) / 2;
        if (middle < from) {
            low = middle + 1;
            continue;
        }
        if (middle >= to) {
            high = middle - 1;
            continue;
        }
        const TSlot& slot = order_[static_cast<std::size_t>(middle)];
        int c = prefix < slot.prefix ? -1 : prefix > slot.prefix ? 1 : 0;
        if (c == 0) c = CompareAsciiNoCase(key, Record(slot).Key);
        if (c < 0)
            high = middle - 1;
        else if (c > 0)
            low = middle + 1;
        else
            return static_cast<int>(middle);
    }
    return -1;
}

// The links of whole lines of a DBnames text, in order.
void TLinksList::ParseLines(std::string_view text, TChunk& parsed) {
    // Room for all the links the text can give, so that nothing is moved while they come:
    // one per line (CR LF ends one line), and such a line holds at least 43 characters, six
    // more than the key and number it gives.
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i)
        lines +=
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    parsed.records.reserve(std::min(lines, text.size() / 43));
    // A link keeps its key and number, at most seven eighths of a line of the usual shape
    // ({guid,"Fld",123},): room for that, so that the text seldom grows and seldom leaves
    // enough over to be copied smaller. Such a copy, while the model is built beside it,
    // would count twice in the peak.
    parsed.text.reserve(text.size() - text.size() / 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        ParseLine(text.substr(pos, end - pos), parsed);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    // The room left over goes back when it is worth a copy.
    if (parsed.text.capacity() - parsed.text.size() > parsed.text.size() / 8)
        parsed.text.shrink_to_fit();
    if (parsed.records.capacity() - parsed.records.size() > parsed.records.size() / 8)
        parsed.records.shrink_to_fit();
}

void ParseDBNames(std::string_view text, TLinksList& links) {
    text = text.substr(0, text.find('\0'));
    // A large stream is cut into parts at line starts and its parts read side by side: every
    // line feed ends a line, so the byte after one always starts a line, as it does for a
    // reading from the start. Each part becomes a chunk of its own with its slots sorted.
    constexpr std::size_t kPartSize = 1 << 20;
    constexpr std::size_t kMaxParts = 8;
    const std::size_t cores = UsableProcessors();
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

    const auto firstChunk = static_cast<std::uint32_t>(links.chunks_.size());
    std::vector<TLinksList::TChunk> parsed(pieces.size());
    std::vector<std::vector<TLinksList::TSlot>> slots(pieces.size());
    std::vector<std::exception_ptr> errors(pieces.size());
    std::vector<std::thread> threads;
    auto read = [&](std::size_t k) {
        try {
            TLinksList::ParseLines(pieces[k], parsed[k]);
            slots[k] =
                TLinksList::SortedSlots(parsed[k], firstChunk + static_cast<std::uint32_t>(k));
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
    links.AddSortedChunks(parsed, slots);
}

} // namespace mirovar
