#include "Inflate.h"

#include "Errors.h"

#include <algorithm>
#include <array>
#include <climits>
#include <zlib.h>

namespace mirovar {

namespace {

[[noreturn]] void FailZlib(int code) {
    throw EMirovarError(zError(code));
}

// Owns an inflate state so that every exit ends it.
class TInflater {
public:
    TInflater() {
        const int rc = inflateInit2(&stream_, -15);
        if (rc < 0) FailZlib(rc);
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

} // namespace

TBytes InflateRawBuffer(const std::uint8_t* input, std::size_t length, std::size_t expectedLength) {
    const std::size_t step = (length + 255) / 256 * 256;
    TBytes out(expectedLength != 0 ? expectedLength : step);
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
        const std::size_t room = std::min(out.size() - produced, kMaxFeed);
        // zlib rejects a null output pointer even with no room; an empty buffer must
        // give "buffer error", as a zero-length element does.
        std::uint8_t none = 0;
        z->next_out = out.empty() ? &none : out.data() + produced;
        z->avail_out = static_cast<uInt>(room);
        const int rc = inflate(z.get(), Z_NO_FLUSH);
        produced += room - z->avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) FailZlib(rc);
        if (produced == out.size()) {
            // Geometric growth keeps large inflation ratios linear.
            out.resize(out.size() + std::max(step, out.size()));
        }
    }
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

void InflateRawStream(TMemoryStream& source, TMemoryStream& destination) {
    TInflater z;
    std::array<std::uint8_t, kChunk> in{};
    std::array<std::uint8_t, kChunk> out{};
    auto drain = [&](std::size_t room) {
        const std::size_t n = room - z->avail_out;
        destination.Write(out.data(), n);
        return n;
    };

    bool ended = false;
    std::size_t got = source.Read(in.data(), in.size());
    while (got > 0 && !ended) {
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
            if (rc != Z_OK) FailZlib(rc);
        } while (z->avail_in > 0 || z->avail_out == 0);
        if (!ended) got = source.Read(in.data(), in.size());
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
        if (rc < 0 && !(rc == Z_BUF_ERROR && z->avail_out == 0)) FailZlib(rc);
        if (n == 0) FailZlib(Z_BUF_ERROR); // cut-off stream: no progress without input
    }
}

TBytes DeflateRaw(const std::uint8_t* input, std::size_t length, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        FailZlib(Z_STREAM_ERROR);
    TBytes out(deflateBound(&z, static_cast<uLong>(length)));
    z.next_in = const_cast<std::uint8_t*>(input);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) FailZlib(rc < 0 ? rc : Z_BUF_ERROR);
    return out;
}

} // namespace mirovar
