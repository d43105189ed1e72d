/*
 * Turns the raw pages of a 1CD file into a checked format, objects and chunked values. The header
 * in page 0 fixes the page size and count that later page numbers are tested against. Opening an
 * object resolves its allocation into one flat list of data pages, and byte ranges are then served
 * from that list through a one-page cache. A chunk store sits on an opened object and follows
 * linked chunks. Objects opened with the same page claims may not overlap.
 */
#include "onecd/Objects.h"

#include "base/Errors.h"
#include "onecd/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace mirovar {

namespace {

constexpr std::uint32_t kClassicPageSize = 4096;
constexpr std::size_t kObjectHeaderSize = 24;
// (4096 - 24) / 4: the page numbers that fit in a classic header page after its 24-byte header.
constexpr std::uint32_t kClassicHeaderEntries = 1018;
// (4096 - 4) / 4: a four-byte count comes first in a classic allocation page.
constexpr std::uint32_t kClassicAllocationEntries = 1023;
constexpr std::uint32_t kChunkSize = 256;
// 256 less 6 bytes of chunk header: the four-byte number of the next chunk and a two-byte count of
// bytes used.
constexpr std::uint32_t kChunkData = 250;

struct TKnownVersion {
    std::array<std::uint8_t, 4> Bytes;
    bool Later;
    std::size_t LanguageSize;
};

// The classic layout from 8.0.3 to 8.2.14 (8.0 with a shorter language field), then 8.3.8.
constexpr TKnownVersion kVersions[] = {
    {{8, 0, 3, 0}, false, 8},  {{8, 0, 5, 0}, false, 8},   {{8, 1, 0, 0}, false, 32},
    {{8, 2, 0, 0}, false, 32}, {{8, 2, 14, 0}, false, 32}, {{8, 3, 8, 0}, true, 32},
};

std::string N(std::uint64_t value) {
    return std::to_string(value);
}

} // namespace

std::string TOneCDFormat::VersionText() const {
    return N(Version[0]) + "." + N(Version[1]) + "." + N(Version[2]) + "." + N(Version[3]);
}

// Each check relies on those before it: the version chooses the layout, the layout gives the page
// size, and only a page size known to be valid, hence not zero, may divide the file length.
TOneCDFormat ReadOneCDFormat(const TPageSource& source) {
    const std::uint64_t size = source.Size();
    std::array<std::uint8_t, 24> head{};
    if (size < head.size())
        Fail("Файл слишком короткий для файла информационной базы 1CD: " + N(size) + " байт");
    source.ReadAt(0, head);
    if (std::memcmp(head.data(), "1CDBMSV8", 8) != 0)
        Fail("Это не файл информационной базы 1CD: в начале нет подписи 1CDBMSV8");

    TOneCDFormat format;
    std::copy_n(head.begin() + 8, 4, format.Version.begin());
    const TKnownVersion* known = nullptr;
    for (const TKnownVersion& v : kVersions)
        if (v.Bytes == format.Version) known = &v;
    if (!known) Fail("Неизвестная версия формата файла 1CD: " + format.VersionText());
    format.Later = known->Later;
    format.LanguageSize = known->LanguageSize;
    format.PageSize = kClassicPageSize;
    if (format.Later) {
        format.PageSize = LeU32(head, 20);
        const std::uint32_t p = format.PageSize;
        if (p != 4096 && p != 8192 && p != 16384 && p != 32768 && p != 65536)
            Fail("Неверный размер страницы в заголовке файла 1CD: " + N(p) +
                 " (допустимы 4096, 8192, 16384, 32768 и 65536)");
    }
    if (size % format.PageSize != 0)
        Fail("Файл 1CD обрезан или повреждён: его длина " + N(size) +
             " байт не кратна размеру страницы " + N(format.PageSize));
    format.PageCount = LeU32(head, 12);
    // A file of 40960 bytes with 4096-byte pages has 10: a header count of 8 is accepted and
    // leaves pages 8 and 9 unreadable, while 11 is refused.
    const std::uint64_t pagesInFile = size / format.PageSize;
    if (format.PageCount < 3)
        Fail("Повреждён заголовок файла 1CD: страниц " + N(format.PageCount) +
             ", меньше трёх служебных");
    if (format.PageCount > pagesInFile)
        Fail("Файл 1CD обрезан: в заголовке " + N(format.PageCount) + " страниц, а в файле " +
             N(pagesInFile));
    return format;
}

void TPagedFile::ReadPage(std::uint32_t page, std::span<std::uint8_t> dest) const {
    if (page >= Format.PageCount || dest.size() > Format.PageSize)
        Fail("Чтение страницы " + N(page) + " за концом файла 1CD (страниц " + N(Format.PageCount) +
             ")");
    // Widened before multiplying: page 1048576 of 4096 bytes starts at 4294967296, which does not
    // fit in 32 bits.
    Source.ReadAt(static_cast<std::uint64_t>(page) * Format.PageSize, dest);
}

std::size_t TPageClaims::AddOwner(std::string name) {
    names_.push_back(std::move(name));
    return names_.size() - 1;
}

void TPageClaims::Claim(std::uint32_t page, std::size_t owner) {
    const auto [at, inserted] = owners_.try_emplace(page, owner);
    if (inserted) return;
    if (at->second == owner)
        Fail("Повреждён " + names_[owner] + ": страница " + N(page) +
             " указана в его размещении дважды");
    Fail("Файл 1CD повреждён: страница " + N(page) + " принадлежит двум объектам, " +
         names_[at->second] + " и " + names_[owner]);
}

// Claims the header page, then the allocation pages, then the data pages, so an overlap with an
// object opened earlier on the same claims fails here and not during Read. The file is held by
// reference and has to outlive the object.
TObject::TObject(const TPagedFile& file, std::uint32_t header, std::string_view what,
                 TPageClaims& claims, bool root)
    : file_(file), header_(header), name_("объект " + N(header) + " (" + std::string(what) + ")") {
    const TOneCDFormat& format = file.Format;
    // Page 1 is the free-page list and page 2 the root; nothing else may name them.
    if (header == 0 || header == 1 || (header == kRootObjectPage) != root ||
        header >= format.PageCount)
        Fail("Неверный номер страницы заголовка: " + name_ + " (страниц в файле " +
             N(format.PageCount) + ")");
    const std::size_t owner = claims.AddOwner(name_);
    claims.Claim(header, owner);
    headerBytes_.resize(format.PageSize);
    file.ReadPage(header, headerBytes_);

    const std::uint64_t pageSize = format.PageSize;
    std::uint64_t dataPages = 0;
    if (!format.Later) {
        if (std::memcmp(headerBytes_.data(), "1CDBOBV8", 8) != 0)
            Damaged("нет подписи заголовка объекта 1CDBOBV8");
        length_ = LeU32(headerBytes_, 8);
        // Rounds up: 5000 bytes need 2 pages of 4096. The length comes from a 32-bit field but is
        // held in 64 bits, so the addition cannot wrap.
        dataPages = (length_ + pageSize - 1) / pageSize;
    } else {
        if (headerBytes_[0] != 0x1C || headerBytes_[1] != 0xFD)
            Damaged("нет подписи заголовка объекта 1C FD");
        length_ = LeU64(headerBytes_, 16);
        // The length is a full 64-bit field here, so adding pageSize - 1 first could wrap to a
        // small page count.
        dataPages = length_ / pageSize + (length_ % pageSize != 0 ? 1 : 0);
    }
    // Checked before anything is allocated for the pages.
    if (dataPages > format.PageCount)
        Damaged("длина " + N(length_) + " байт требует " + N(dataPages) +
                " страниц, а в файле их " + N(format.PageCount));
    pages_.reserve(dataPages);
    if (format.Later)
        ReadLaterAllocation(claims, owner, dataPages);
    else
        ReadClassicAllocation(claims, owner, dataPages);
    // pages_[i] now holds the object's bytes from i * pageSize on, which Read relies on. Both
    // layouts leave the checking and claiming of data pages to this loop.
    for (std::uint32_t page : pages_) {
        CheckPage(page, "данных");
        claims.Claim(page, owner);
    }
}

// The header lists allocation pages, and each of those lists up to 1023 data pages. For 2000 data
// pages two allocation pages are read, giving 1023 and 977.
void TObject::ReadClassicAllocation(TPageClaims& claims, std::size_t owner,
                                    std::uint64_t dataPages) {
    const std::uint64_t allocationPages =
        (dataPages + kClassicAllocationEntries - 1) / kClassicAllocationEntries;
    // Keeps the header reads below inside the page, where entry 1017 ends at byte 4096. The limit
    // is 1018 * 1023 pages, or 4265631744 bytes, a little less than a 32-bit length can state.
    if (allocationPages > kClassicHeaderEntries)
        Damaged("длина " + N(length_) + " байт больше наибольшей длины объекта");
    TBytes allocation(kClassicPageSize);
    for (std::uint32_t j = 0; j < allocationPages; ++j) {
        const std::uint32_t page = LeU32(headerBytes_, kObjectHeaderSize + 4 * j);
        CheckPage(page, "размещения");
        claims.Claim(page, owner);
        file_.ReadPage(page, allocation);
        const std::int32_t count = LeI32(allocation, 0);
        const std::uint64_t need =
            std::min<std::uint64_t>(kClassicAllocationEntries, dataPages - j * 1023ULL);
        // A count above what the length needs is accepted and the surplus entries are ignored. The
        // sign is tested first because the cast would turn -1 into a huge number that passes the
        // comparison with need.
        if (count < 0 || static_cast<std::uint64_t>(count) < need ||
            count > static_cast<std::int32_t>(kClassicAllocationEntries))
            Damaged("страница размещения " + N(page) + " называет " + std::to_string(count) +
                    " страниц данных, а нужно " + N(need));
        for (std::uint64_t i = 0; i < need; ++i)
            pages_.push_back(LeU32(allocation, 4 + 4 * i));
    }
}

// At level 0 the header lists the data pages itself; at level 1 it lists allocation pages. Those
// have no count in front, so a 4096-byte page holds 1024 numbers, not 1023: 2000 data pages take
// two, giving 1024 and 976.
void TObject::ReadLaterAllocation(TPageClaims& claims, std::size_t owner, std::uint64_t dataPages) {
    const std::uint32_t pageSize = file_.Format.PageSize;
    const std::uint64_t entries = pageSize / 4 - 6;
    const std::uint64_t perPage = pageSize / 4;
    const std::int16_t level = LeI16(headerBytes_, 2);
    if (level == 0) {
        if (dataPages > entries)
            Damaged("длина " + N(length_) + " байт больше наибольшей длины объекта уровня 0");
        for (std::uint64_t i = 0; i < dataPages; ++i)
            pages_.push_back(LeU32(headerBytes_, kObjectHeaderSize + 4 * i));
        return;
    }
    if (level != 1) Damaged("неизвестный уровень размещения " + std::to_string(level));
    const std::uint64_t allocationPages = (dataPages + perPage - 1) / perPage;
    if (allocationPages > entries)
        Damaged("длина " + N(length_) + " байт больше наибольшей длины объекта уровня 1");
    TBytes allocation(pageSize);
    for (std::uint64_t j = 0; j < allocationPages; ++j) {
        const std::uint32_t page = LeU32(headerBytes_, kObjectHeaderSize + 4 * j);
        CheckPage(page, "размещения");
        claims.Claim(page, owner);
        file_.ReadPage(page, allocation);
        const std::uint64_t need = std::min(perPage, dataPages - j * perPage);
        for (std::uint64_t i = 0; i < need; ++i)
            pages_.push_back(LeU32(allocation, 4 * i));
    }
}

void TObject::CheckPage(std::uint32_t page, std::string_view role) const {
    if (page <= kRootObjectPage || page >= file_.Format.PageCount)
        Damaged("номер страницы " + std::string(role) + " " + N(page) +
                " вне файла или служебный (страниц в файле " + N(file_.Format.PageCount) + ")");
}

// Splits the range at page boundaries. With 4096-byte pages, 5000 bytes from offset 4000 come as
// 96 from page index 0, the whole of index 1 and 808 from index 2.
void TObject::Read(std::uint64_t offset, std::span<std::uint8_t> dest) {
    // Written as a subtraction because offset + dest.size() could wrap; the first test keeps
    // length_ - offset from going below zero.
    if (offset > length_ || dest.size() > length_ - offset)
        Damaged("чтение " + N(dest.size()) + " байт со смещения " + N(offset) +
                " за концом объекта длиной " + N(length_));
    const std::uint64_t pageSize = file_.Format.PageSize;
    std::size_t done = 0;
    while (done < dest.size()) {
        const std::uint64_t at = offset + done;
        const std::uint64_t index = at / pageSize;
        const std::size_t in = static_cast<std::size_t>(at % pageSize);
        const std::size_t n = std::min<std::size_t>(pageSize - in, dest.size() - done);
        if (in == 0 && n == pageSize) {
            file_.ReadPage(pages_[index], dest.subspan(done, n));
        } else {
            if (cachedIndex_ != index) {
                cache_.resize(pageSize);
                // Forgotten until the read succeeds: if ReadPage fails midway, the buffer must not
                // pass for the old page or the new one.
                cachedIndex_ = UINT64_MAX;
                file_.ReadPage(pages_[index], cache_);
                cachedIndex_ = index;
            }
            std::memcpy(dest.data() + done, cache_.data() + in, n);
        }
        done += n;
    }
}

// Compares the header page alone, and has to follow the last Read to cover the whole time the
// object was in use.
void TObject::CheckUnchanged() const {
    TBytes now(headerBytes_.size());
    file_.ReadPage(header_, now);
    if (now != headerBytes_)
        Fail("Во время чтения изменился " + name_ +
             ": файл записывает работающая 1С:Предприятие; повторите чтение");
}

void TObject::Damaged(std::string_view utf8) const {
    Fail("Повреждён " + name_ + ": " + std::string(utf8));
}

// Keeps a reference to the object, which has to outlive the store. Marks in used_ last as long as
// the store, so reading the same value a second time fails and needs a new store.
TChunkStore::TChunkStore(TObject& object)
    : object_(object), chunkCount_(object.Length() / kChunkSize) {
    if (object.Length() % kChunkSize != 0)
        object.Damaged("длина " + N(object.Length()) + " байт не кратна 256");
    used_.assign(chunkCount_, false);
}

TBytes TChunkStore::Read(std::uint32_t start, std::uint32_t length) {
    // An empty value has no chain, so its start is not looked at and may be 0.
    if (length == 0) return {};
    return ReadChain(start, length, true);
}

TBytes TChunkStore::ReadToEnd(std::uint32_t start) {
    // Without a stored length the limit is just a ceiling that unrepeated chunks cannot pass; a
    // next number of 0 ends the chain.
    return ReadChain(start, chunkCount_ * kChunkData, false);
}

TBytes TChunkStore::ReadChain(std::uint32_t start, std::uint64_t limit, bool exact) {
    // Chunk 0 heads the free chunks, so no chain holds fewer than one chunk of it.
    const std::uint64_t room = chunkCount_ > 0 ? (chunkCount_ - 1) * kChunkData : 0;
    if (start == 0 || start >= chunkCount_)
        object_.Damaged("значение начинается с блока " + N(start) + " вне хранилища из " +
                        N(chunkCount_) + " блоков");
    // Tested before the reserve, so a damaged length cannot size the buffer: a store of 16 chunks
    // allows at most 15 * 250 = 3750 bytes.
    if (exact && limit > room)
        object_.Damaged("длина значения " + N(limit) + " байт больше всего хранилища");
    TBytes out;
    if (exact) out.reserve(static_cast<std::size_t>(limit));
    std::array<std::uint8_t, kChunkSize> chunk{};
    std::uint64_t index = start;
    for (;;) {
        if (used_[index])
            object_.Damaged("цепочка блоков значения с блока " + N(start) +
                            " зацикливается или проходит через чужой блок " + N(index));
        used_[index] = true;
        object_.Read(index * kChunkSize, chunk);
        const std::uint32_t next = LeU32(chunk, 0);
        const std::uint16_t used = LeU16(chunk, 4);
        if (used > kChunkData)
            object_.Damaged("в блоке " + N(index) + " занято " + N(used) + " байт из 250");
        if (used > limit - out.size())
            object_.Damaged("цепочка блоков с блока " + N(start) + " длиннее " +
                            (exact ? "объявленной длины " + N(limit) + " байт" : "хранилища"));
        // Chunks need not be full, even inside a chain: 600 bytes may come as 250, 250 and 100 or
        // in shorter pieces.
        out.insert(out.end(), chunk.begin() + 6, chunk.begin() + 6 + used);
        if (next == 0) break;
        if (next >= chunkCount_)
            object_.Damaged("блок " + N(index) + " ссылается на блок " + N(next) +
                            " вне хранилища из " + N(chunkCount_) + " блоков");
        index = next;
    }
    if (exact && out.size() != limit)
        object_.Damaged("цепочка блоков с блока " + N(start) + " даёт " + N(out.size()) +
                        " байт вместо объявленных " + N(limit));
    return out;
}

} // namespace mirovar
