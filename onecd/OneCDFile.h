#pragma once
// A .1CD file: its format, its list of tables with their descriptions, and the records and
// long values of a table, read on demand. Only the root, the descriptions and the objects of
// the tables one opens are ever read.

#include "onecd/Objects.h"
#include "onecd/PageSource.h"
#include "onecd/Tables.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

class TOneCDFile {
public:
    // Opens the file read-only, without a lock, and reads its header, root and descriptions.
    explicit TOneCDFile(const std::string& path);
    explicit TOneCDFile(std::unique_ptr<TPageSource> source);

    const TOneCDFormat& Format() const { return pages_.Format; }
    // The language of the root ("ru_RU").
    const std::string& Language() const { return language_; }
    // In the order of the root.
    const std::vector<TOneCDTable>& Tables() const { return tables_; }
    // The table named `name`, ignoring case; nullptr when there is none.
    const TOneCDTable* FindTable(std::string_view name) const;

    const TPagedFile& Pages() const { return pages_; }

private:
    void ReadTables();

    std::unique_ptr<TPageSource> source_;
    TPagedFile pages_;
    std::string language_;
    std::vector<TOneCDTable> tables_;
};

// The records and long values of one table. Its objects are opened once, so that what it
// reads is consistent with itself; CheckUnchanged tells whether they were written meanwhile.
class TTableReader {
public:
    TTableReader(const TOneCDFile& file, const TOneCDTable& table);

    const TOneCDTable& Table() const { return table_; }
    // Records 0 .. RecordCount() - 1; record 0 heads the free records and is never a row.
    std::uint64_t RecordCount() const { return count_; }
    // Record `index` into `record`; false when it is free.
    bool Read(std::uint64_t index, TBytes& record);
    // A long value of this table, each chunk at most once in the life of the reader.
    TBytes ReadBlob(const TBlobRef& ref);
    void CheckUnchanged() const;

private:
    const TOneCDTable& table_;
    TPageClaims claims_;
    TObject data_;
    std::optional<TObject> blobObject_;
    std::optional<TChunkStore> blobs_;
    std::uint64_t count_ = 0;
};

} // namespace mirovar
