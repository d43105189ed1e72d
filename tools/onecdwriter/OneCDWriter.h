#pragma once
// Writes .1CD files for tests and fuzz seeds: the classic formats (8.0 to 8.2.14, 4 KB pages)
// and 8.3.8 (4 to 64 KB pages, allocation level 0 or 1), with tables described in code,
// rows in parts and deleted records. It knows the layout on its own, without the reader, so
// that each checks the other.
//
//     TOneCDWriter w({.Later = true, .PageSize = 16384});
//     auto& config = w.StoredFileTable("Config");
//     w.AddStoredFile(config, "root", bytes, 1000); // parts of 1000 bytes
//     TBytes file = w.Build();

#include "base/Bytes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirovar::onecdwriter {

struct TDate {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// A field value: NULL, text (UTF-8) for the text types, a number for N, bytes for B, VB and
// the long values I and T (NT takes text), a flag for L, a date for DT.
using TValue = std::variant<std::monostate, std::string, std::int64_t, TBytes, bool, TDate>;

struct TField {
    std::string Name;
    std::string Type; // B L N NC NVC RV NT T I DT VB
    std::uint32_t Length = 0;
    std::uint32_t Precision = 0;
    bool Nullable = false;
    bool CaseInsensitive = false;
};

struct TTable {
    std::string Name;
    std::vector<TField> Fields;
    bool RecordLock = false;
    // Each row names the fields it sets; the others are NULL or zero. A row of no fields
    // written with `Deleted` is a free record.
    struct TRow {
        std::vector<std::pair<std::string, TValue>> Values;
        bool Deleted = false;
    };
    std::vector<TRow> Rows;

    TTable& Row(std::vector<std::pair<std::string, TValue>> values) {
        Rows.push_back({std::move(values), false});
        return *this;
    }
    TTable& DeletedRow() {
        Rows.push_back({{}, true});
        return *this;
    }
};

struct TOptions {
    bool Later = true;             // 8.3.8; otherwise classic
    std::uint32_t PageSize = 8192; // 8.3.8 only; classic pages are 4 KB
    bool LevelOne = false;         // 8.3.8: every object through allocation pages
    // The version bytes; {} takes 8.3.8 or 8.2.14. 8.0.x writes the short root language.
    std::array<std::uint8_t, 4> Version{};
};

// Where the writer put a table's objects, for tests that damage them.
struct TTablePages {
    std::uint32_t Data = 0;
    std::uint32_t Blob = 0;
};

class TOneCDWriter {
public:
    explicit TOneCDWriter(TOptions options = {});

    TTable& Table(std::string name, std::vector<TField> fields, bool recordLock = false);
    // FILENAME, CREATION, MODIFIED, ATTRIBUTES, DATASIZE, BINARYDATA and, if asked, PARTNO.
    TTable& StoredFileTable(std::string name, bool partNo = true);
    // The rows of one file: parts of `partSize` bytes (0: one part).
    void AddStoredFile(TTable& table, std::string_view name, const TBytes& data,
                       std::size_t partSize = 0);

    TBytes Build();
    // After Build: the header pages of each table's objects, by table name.
    const std::map<std::string, TTablePages>& Pages() const { return pages_; }

private:
    TOptions options_;
    std::deque<TTable> tables_;
    std::map<std::string, TTablePages> pages_;
};

} // namespace mirovar::onecdwriter
