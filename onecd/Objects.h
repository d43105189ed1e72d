#pragma once
// The layers under the tables: the file header, objects (files inside the file, spread over
// pages through their allocation), and the stores of 256-byte chunks that hold long values.
// Every number read from the file is checked before it addresses a page or sizes a buffer.

#include "onecd/PageSource.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirovar {

// What page 0 says, checked against the length of the file.
struct TOneCDFormat {
    std::array<std::uint8_t, 4> Version{};
    // 8.3.8: pages of 4 to 64 KB, headers of its own, the root kept as a chunk store.
    bool Later = false;
    // The language field of the root: 8 bytes in 8.0, 32 later.
    std::size_t LanguageSize = 32;
    std::uint32_t PageSize = 4096;
    // Pages in use; a file growing under a running platform may hold more.
    std::uint32_t PageCount = 0;

    std::string VersionText() const;
};

TOneCDFormat ReadOneCDFormat(const TPageSource& source);

struct TPagedFile {
    const TPageSource& Source;
    TOneCDFormat Format;

    // `dest` from the start of page `page` (its size at most a page).
    void ReadPage(std::uint32_t page, std::span<std::uint8_t> dest) const;
};

// The pages given out during one reading, so that no page serves two objects, or one object
// twice (an allocation that loops).
class TPageClaims {
public:
    std::size_t AddOwner(std::string name);
    void Claim(std::uint32_t page, std::size_t owner);

private:
    std::unordered_map<std::uint32_t, std::size_t> owners_;
    std::vector<std::string> names_;
};

inline constexpr std::uint32_t kRootObjectPage = 2;

class TObject {
public:
    // Reads the header at page `header` and the whole allocation; `what` (UTF-8) says what the
    // object holds, for messages ("таблица CONFIG, записи"). Page 2 is taken only as the root.
    TObject(const TPagedFile& file, std::uint32_t header, std::string_view what,
            TPageClaims& claims, bool root = false);
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    std::uint64_t Length() const { return length_; }
    // "объект 45 (таблица CONFIG, записи)", UTF-8.
    const std::string& Name() const { return name_; }
    // Bytes [offset, offset + dest.size()) of the object; fails outside [0, Length()).
    void Read(std::uint64_t offset, std::span<std::uint8_t> dest);
    // Fails when the header page no longer holds what it held when the object was opened: a
    // running platform wrote the object meanwhile, and what was read may be mixed.
    void CheckUnchanged() const;
    [[noreturn]] void Damaged(std::string_view utf8) const;

private:
    void CheckPage(std::uint32_t page, std::string_view role) const;
    void ReadClassicAllocation(TPageClaims& claims, std::size_t owner, std::uint64_t dataPages);
    void ReadLaterAllocation(TPageClaims& claims, std::size_t owner, std::uint64_t dataPages);

    const TPagedFile& file_;
    std::uint32_t header_;
    std::string name_;
    std::uint64_t length_ = 0;
    std::vector<std::uint32_t> pages_;
    TBytes headerBytes_;
    TBytes cache_;
    std::uint64_t cachedIndex_ = UINT64_MAX;
};

// Chunk 0 heads the free chunks; a value is a chain of chunks from its first one.
class TChunkStore {
public:
    explicit TChunkStore(TObject& object);

    // A value of `length` bytes from chunk `start`; its chunks may not serve another value read
    // from this store.
    TBytes Read(std::uint32_t start, std::uint32_t length);
    // A value with no length stored: its chain read to the end.
    TBytes ReadToEnd(std::uint32_t start);

private:
    TBytes ReadChain(std::uint32_t start, std::uint64_t limit, bool exact);

    TObject& object_;
    std::uint64_t chunkCount_;
    std::vector<bool> used_;
};

} // namespace mirovar
