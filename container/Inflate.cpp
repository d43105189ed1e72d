#include "Inflate.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Processors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <libdeflate.h>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <thread>
#include <zlib.h>

namespace mirovar {

namespace {

// zlib's text for the result, and where in the compressed bytes it stopped.
[[noreturn]] void FailZlib(int code, std::uint64_t inputOffset) {
    EMirovarError error(zError(code));
    error.AddOffset(TOffsetIn::Compressed, inputOffset);
    throw error;
}

[[noreturn]] void FailLimit(std::uint64_t limit, std::uint64_t inputLength) {
    Fail("Данные распаковываются в недопустимо большой объём: более " + std::to_string(limit) +
         " байт из " + std::to_string(inputLength) + " байт сжатых");
}

// Owns an inflate state so that every exit ends it.
class TInflater {
public:
    TInflater() {
        const int rc = inflateInit2(&stream_, -15);
        if (rc < 0) FailZlib(rc, 0);
    }
    ~TInflater() { inflateEnd(&stream_); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    z_stream* operator->() { return &stream_; }
    z_stream* get() { return &stream_; }

private:
    z_stream stream_{};
};

constexpr std::size_t kChunk = 32768;
constexpr std::size_t kMaxFeed = UINT_MAX;
// The output grows by this much at a time within its reserved room: zero-filling a step just
// before inflate writes it keeps the pages touched in step with the bytes produced.
constexpr std::size_t kGrowStep = 1 << 20;
// Room reserved up front, as a multiple of the input: more than real data need, so that they
// inflate without a single copy; only data beyond it move once, into room up to the limit.
constexpr std::uint64_t kInitialRatio = 16;

std::size_t InitialRoom(std::uint64_t length, std::uint64_t limit) {
    return static_cast<std::size_t>(
        std::min(limit, std::max<std::uint64_t>(kChunk, length * kInitialRatio)));
}

// One libdeflate decompressor per thread: elements are inflated on several at once.
struct TFreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* Decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, TFreeDecompressor> d(
        libdeflate_alloc_decompressor());
    return d.get();
}

// The size of a transparent huge page.
constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;

// Inputs up to this size go through libdeflate wherever their result goes. Past it, a
// vector's copy of the result and its pages cost most of what libdeflate saves and hold the
// result twice, so only a stream, which takes the block over, has libdeflate inflate it.
constexpr std::size_t kFastInput = 1 << 20;

// Room up to the limit is written from its start and only as far as the result goes. Huge
// pages there spare most of the page faults of writing it, at the cost of at most one partly
// used huge page, which shrinking the block gives back.
void AdviseHugePages(std::uint8_t* room, std::size_t size) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (start + size) & ~(kHuge - 1);
    // Only advice: where the system has no huge pages, the room stays as it is.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)room;
    (void)size;
#endif
}

// Faults in the pages of `room` ahead of a writer that fills it from its start, on a thread of
// its own, so that the writer finds them cleared: a large result takes the kernel as long to
// clear as libdeflate takes to write it, and the writer runs alone. The room goes in groups;
// the first huge page of each is left to the writer, whose fault there (seen by mincore)
// shows how far it got. The thread keeps one group ahead of it, so what it faults in beyond
// the result stays within one group. It stops, and is waited for, with the object.
class TPagesAhead {
public:
    TPagesAhead(std::uint8_t* room, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
        if (UsableProcessors() < 2) return;
        const auto start = reinterpret_cast<std::uintptr_t>(room);
        const std::uintptr_t base = (start + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t end = start + size;
        if (end <= base || (end - base) / kGroup < 2) return;
        thread_ = std::thread([this, base, groups = (end - base) / kGroup] { Run(base, groups); });
#else
        (void)room;
        (void)size;
#endif
    }
    ~TPagesAhead() {
        if (!thread_.joinable()) return;
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
    }
    TPagesAhead(const TPagesAhead&) = delete;
    TPagesAhead& operator=(const TPagesAhead&) = delete;

private:
    static constexpr std::uintptr_t kGroup = 8 * kHuge;

#if defined(MADV_POPULATE_WRITE)
    // A group but its first huge page, one huge page at a time so that stopping waits little;
    // false where the system does not fault pages in on request.
    bool Fault(std::uintptr_t group) {
        for (std::uintptr_t at = group + kHuge; at < group + kGroup; at += kHuge) {
            if (stop_.load(std::memory_order_relaxed)) return false;
            if (::madvise(reinterpret_cast<void*>(at), kHuge, MADV_POPULATE_WRITE) != 0)
                return false;
        }
        return true;
    }

    void Run(std::uintptr_t base, std::uintptr_t groups) {
        if (!Fault(base)) return;
        for (std::uintptr_t g = 0; g + 1 < groups;) {
            if (stop_.load(std::memory_order_relaxed)) return;
            unsigned char resident = 0;
            if (::mincore(reinterpret_cast<void*>(base + g * kGroup), 1, &resident) != 0) return;
            if ((resident & 1) == 0) {
                // The writer takes tens of milliseconds for a group.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            ++g;
            if (!Fault(base + g * kGroup)) return;
        }
    }
#endif

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// libdeflate inflates a whole buffer at once, faster than zlib. It writes into room taken
// from malloc, whose pages cost nothing until written. When the block is `kept` as the result,
// it is shrunk to the result in place, and a large input gets room up to the limit at once, so
// that it inflates in one pass; a block only copied out needs neither. Nothing when libdeflate
// fails, for any reason: zlib then inflates it, or says why not.
std::optional<TByteBlock> InflateFast(const std::uint8_t* input, std::size_t length,
                                      std::size_t expectedLength, std::uint64_t limit, bool kept,
                                      std::size_t* consumed = nullptr) {
    if (length > kFastInput && !kept) return std::nullopt;
    // libdeflate takes the literal/length codes 286 and 287 of a fixed-code block, which
    // zlib rejects: a stream that opens with such a block goes to zlib. Real streams open so
    // only when they are small.
    if (length > 0 && (input[0] & 0x06) == 0x02) return std::nullopt;
    libdeflate_decompressor* d = Decompressor();
    if (!d) return std::nullopt;
    std::size_t room =
        length > kFastInput ? static_cast<std::size_t>(limit)
        : expectedLength != 0
            ? static_cast<std::size_t>(std::min<std::uint64_t>(expectedLength, limit))
            : InitialRoom(length, limit);
    while (true) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(room, 1)));
        if (!out) return std::nullopt;
        std::optional<TPagesAhead> ahead;
        if (length > kFastInput) {
            AdviseHugePages(out, room);
            ahead.emplace(out, room);
        }
        std::size_t read = 0;
        std::size_t written = 0;
        const libdeflate_result rc =
            libdeflate_deflate_decompress_ex(d, input, length, out, room, &read, &written);
        // Done before the room is shrunk or freed.
        ahead.reset();
        if (rc == LIBDEFLATE_SUCCESS) {
            if (consumed) *consumed = read;
            if (!kept) return TByteBlock(out, written);
            TByteBlock block(out, room);
            block.Shrink(written);
            return block;
        }
        std::free(out);
        // Past the room of real data, room up to the limit; beyond that zlib refuses it.
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || room >= limit) return std::nullopt;
        room = static_cast<std::size_t>(limit);
    }
}

TBytes ToBytes(const TByteBlock& block) {
    const ByteSpan bytes = block.Bytes();
    return TBytes(bytes.begin(), bytes.end());
}

} // namespace

std::uint64_t InflateLimit(std::uint64_t inputLength) {
    const std::uint64_t ratio = inputLength > kMaxInflated / kMaxInflateRatio
                                    ? kMaxInflated
                                    : inputLength * kMaxInflateRatio;
    return std::min(kMaxInflated, std::max(kMinInflateLimit, ratio));
}

TBytes InflateRawBuffer(const std::uint8_t* input, std::size_t length, std::size_t expectedLength) {
    if (auto fast = InflateFast(input, length, expectedLength, InflateLimit(length), false))
        return ToBytes(*fast);
    return InflateRawBufferWithZlib(input, length, expectedLength);
}

TMemoryStream InflateRawBufferToStream(const std::uint8_t* input, std::size_t length) {
    if (auto fast = InflateFast(input, length, 0, InflateLimit(length), true))
        return TMemoryStream(std::move(*fast));
    return TMemoryStream(InflateRawBufferWithZlib(input, length));
}

TBytes InflateRawBufferWithZlib(const std::uint8_t* input, std::size_t length,
                                std::size_t expectedLength) {
    const std::uint64_t limit = InflateLimit(length);
    TBytes out;
    // Pages of reserved room are not touched until written, so the reserve costs address
    // space only; the output is grown within it and never shrunk, which would copy it.
    out.reserve(expectedLength != 0 ? std::min<std::uint64_t>(expectedLength, limit)
                                    : InitialRoom(length, limit));
    TInflater z;
    z->next_in = const_cast<std::uint8_t*>(input);
    std::size_t inputLeft = length;
    std::size_t produced = 0;
    while (true) {
        if (z->avail_in == 0 && inputLeft > 0) {
            const std::size_t feed = std::min(inputLeft, kMaxFeed);
            z->avail_in = static_cast<uInt>(feed);
            inputLeft -= feed;
        }
        if (produced == out.size() && out.size() < limit) {
            // Past the room reserved up front the data are no longer what real files hold:
            // one move into room for everything up to the limit, and no copy after it.
            if (out.size() == out.capacity()) out.reserve(static_cast<std::size_t>(limit));
            out.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(limit, std::min(out.capacity(), out.size() + kGrowStep))));
        }
        const std::size_t room = std::min(out.size() - produced, kMaxFeed);
        // zlib rejects a null output pointer even with no room.
        std::uint8_t none = 0;
        z->next_out = room == 0 ? &none : out.data() + produced;
        z->avail_out = static_cast<uInt>(room);
        const int rc = inflate(z.get(), Z_NO_FLUSH);
        produced += room - z->avail_out;
        if (rc == Z_STREAM_END) break;
        // No room is left only at the limit, and the stream wants more.
        if (room == 0) FailLimit(limit, length);
        if (rc != Z_OK) FailZlib(rc, length - inputLeft - z->avail_in);
    }
    out.resize(produced);
    return out;
}

namespace {

// zlib over the source in chunks, as the stream is read: its messages and the offsets they
// name are those of this loop. Returns how many source bytes were fed to zlib.
std::size_t InflateChunked(ByteSpan source, TMemoryStream& destination) {
    const std::uint64_t length = source.size();
    const std::uint64_t limit = InflateLimit(length);
    const std::size_t start = destination.Position();
    std::size_t room = InitialRoom(length, limit);
    destination.Reserve(start + room);
    TInflater z;
    std::array<std::uint8_t, kChunk> in{};
    std::array<std::uint8_t, kChunk> out{};
    std::uint64_t written = 0;
    std::uint64_t consumed = 0;
    auto drain = [&](std::size_t chunk) {
        const std::size_t n = chunk - z->avail_out;
        written += n;
        if (written > limit) FailLimit(limit, length);
        if (written > room) {
            // As in InflateRawBuffer: beyond the room of real data, room up to the limit.
            room = static_cast<std::size_t>(limit);
            destination.Reserve(start + room);
        }
        destination.Write(out.data(), n);
        return n;
    };
    auto at = [&] { return consumed - z->avail_in; };

    std::size_t fed = 0;
    auto read = [&] {
        const std::size_t n = std::min(in.size(), source.size() - fed);
        std::copy_n(source.data() + fed, n, in.data());
        fed += n;
        return n;
    };
    bool ended = false;
    std::size_t got = read();
    while (got > 0 && !ended) {
        consumed += got;
        z->next_in = in.data();
        z->avail_in = static_cast<uInt>(got);
        do {
            z->next_out = out.data();
            z->avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(z.get(), Z_NO_FLUSH);
            drain(out.size());
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (rc == Z_BUF_ERROR) break; // no progress possible: needs more input
            if (rc != Z_OK) FailZlib(rc, at());
        } while (z->avail_in > 0 || z->avail_out == 0);
        if (!ended) got = read();
    }
    // The source is exhausted: let inflate finish what it holds.
    while (!ended) {
        z->next_in = nullptr;
        z->avail_in = 0;
        z->next_out = out.data();
        z->avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(z.get(), Z_FINISH);
        const std::size_t n = drain(out.size());
        if (rc == Z_STREAM_END) break;
        if (rc < 0 && !(rc == Z_BUF_ERROR && z->avail_out == 0)) FailZlib(rc, at());
        if (n == 0) FailZlib(Z_BUF_ERROR, at()); // cut-off stream: no progress without input
    }
    return fed;
}

bool IsEmpty(const TMemoryStream& stream) {
    return stream.Size() == 0 && stream.Position() == 0;
}

// Writes `block` at the destination's position; an empty stream takes it over.
void Put(TByteBlock block, TMemoryStream& destination) {
    if (IsEmpty(destination)) {
        destination.Assign(std::move(block));
        destination.SetPosition(destination.Size());
    } else {
        const ByteSpan bytes = block.Bytes();
        destination.Write(bytes.data(), bytes.size());
    }
}

} // namespace

void InflateRawStream(TMemoryStream& source, TMemoryStream& destination) {
    const std::size_t from = std::min(source.Position(), source.Size());
    const ByteSpan rest = source.Bytes().subspan(from);
    std::size_t consumed = 0;
    // A large result is inflated whole only where it is taken over; copied after what the
    // destination holds, it would be held twice.
    if (auto fast = InflateFast(rest.data(), rest.size(), 0, InflateLimit(rest.size()),
                                IsEmpty(destination), &consumed)) {
        Put(std::move(*fast), destination);
        // Where the chunked read leaves it: past the chunk that holds the stream's end.
        const std::size_t chunks = (consumed + kChunk - 1) / kChunk;
        source.SetPosition(from + std::min(rest.size(), chunks * kChunk));
        return;
    }
    source.SetPosition(from + InflateChunked(rest, destination));
}

void InflateRawStream(ByteSpan source, TMemoryStream& destination) {
    if (auto fast = InflateFast(source.data(), source.size(), 0, InflateLimit(source.size()),
                                IsEmpty(destination))) {
        Put(std::move(*fast), destination);
        return;
    }
    InflateChunked(source, destination);
}

TBytes DeflateRaw(const std::uint8_t* input, std::size_t length, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        FailZlib(Z_STREAM_ERROR, 0);
    TBytes out(deflateBound(&z, static_cast<uLong>(length)));
    z.next_in = const_cast<std::uint8_t*>(input);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) FailZlib(rc < 0 ? rc : Z_BUF_ERROR, z.total_in);
    return out;
}

} // namespace mirovar
