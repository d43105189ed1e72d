// The DBnames parser over arbitrary text, and a lookup of every link it yields; the text's
// conversion where it lies (as 8.2 and later's UTF-8 is read) against the one into a copy.

#include "base/Encoding.h"
#include "dbnames/MetaLinks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirovar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte is passed over as the byte-order mark is.
    std::string room(text);
    room.resize(Utf8ToWin1251LossyInPlace(room.data(), room.size(), size > 0 ? 1 : 0));
    if (room != Utf8ToWin1251Lossy(text.substr(size > 0 ? 1 : 0))) __builtin_trap();

    TLinksList links;
    ParseDBNames(text, links);
    for (const TParamInfo& link : links) {
        const std::string_view key = link.Key;
        // The key is the identifier followed by the kind.
        if (key.size() < link.Kind.size() ||
            links.IndexOfLink(key.substr(0, key.size() - link.Kind.size()), link.Kind) < 0)
            __builtin_trap();
    }
    return 0;
}
