#pragma once
// Where the bytes of a .1CD file come from: the file itself, read by position and never
// locked or mapped (a running platform may write it meanwhile; a mapping would turn a file cut
// short under it into a crash), or bytes held in memory.

#include "base/Bytes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mirovar {

class TPageSource {
public:
    virtual ~TPageSource() = default;

    // The length when the source was opened.
    virtual std::uint64_t Size() const = 0;
    // Fills `dest` with the bytes at `offset`; fails when the source holds fewer there (a file
    // shortened while it is read).
    virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> dest) const = 0;
};

// Opens a regular file for reading only; fails with the system's reason.
std::unique_ptr<TPageSource> OpenFileSource(const std::string& path);
std::unique_ptr<TPageSource> MemorySource(TBytes bytes);

} // namespace mirovar
