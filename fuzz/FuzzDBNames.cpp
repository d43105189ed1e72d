// The DBnames parser over arbitrary text, and a lookup of every link it yields.

#include "dbnames/MetaLinks.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirovar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TLinksList links;
    ParseDBNames(std::string_view(reinterpret_cast<const char*>(data), size), links);
    for (const TParamInfo& link : links) {
        const std::string_view key = link.Key;
        // The key is the identifier followed by the kind.
        if (key.size() < link.Kind.size() ||
            links.IndexOfLink(key.substr(0, key.size() - link.Kind.size()), link.Kind) < 0)
            __builtin_trap();
    }
    return 0;
}
