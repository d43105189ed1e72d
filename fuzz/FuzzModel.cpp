// The metadata model and both tree builders over an arbitrary nested container: what a
// damaged configuration file or infobase can hand them; and the CSV of the mapping made of
// it, which reads back into its rows with no cell a spreadsheet would run as a formula.

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/Inflate.h"
#include "mapping/MappingFile.h"
#include "sqlbase/SQLBaseRun.h"
#include "viewer/MetaDataTreeFlow.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace mirovar;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// RFC 4180 as a spreadsheet reads it: fields at commas, quoted ones with their quotes
// doubled, rows at CRLF.
std::vector<std::vector<std::string>> ReadCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    Check(!quoted && row.empty() && field.empty());
    return rows;
}

bool Formula(std::string_view cell) {
    return !cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos;
}

// Every object is one row of seven cells; a name comes back as it was, behind an apostrophe
// where it would have been a formula.
void CheckCsv(const TSQLBaseRun& run) {
    if (!run.Mapping()) return;
    const std::string csv = MappingCsv(*run.Mapping());
    Check(csv.rfind("\xEF\xBB\xBF", 0) == 0);
    const auto rows = ReadCsv(std::string_view(csv).substr(3));
    const auto& objects = run.Mapping()->Objects();
    Check(rows.size() == objects.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Check(rows[i].size() == 7);
        for (const std::string& cell : rows[i])
            Check(!Formula(cell));
        if (i == 0) continue;
        const std::string name = Win1251ToUtf8(objects[i - 1].FullName);
        Check(rows[i][1] == (Formula(name) ? "'" + name : name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        TMetaDataTreeFlow flow({});
        flow.LoadMetadataContainer(TMemoryStream(TBytes(data, data + size)));
    } catch (const EMirovarError&) {
    }
    try {
        // The road of 8.1 and later: the input as a container of deflated elements.
        TMetaDataTreeFlow flow({});
        flow.LoadLaterContainer(TBytes(data, data + size));
    } catch (const EMirovarError&) {
    }
    try {
        // The stored road gets the same container as an infobase keeps it: compressed,
        // with a DBnames text made of the input's own bytes.
        const TBytes stored = DeflateRaw(data, size, 1);
        TSQLBaseRun run({});
        run.ProcessStoredValues(stored, TBytes(data, data + size));
        CheckCsv(run);
    } catch (const EMirovarError&) {
    }
    try {
        // An infobase of 8.1 and later: its rows as one container, as they stand, and a
        // DBnames deflated behind a byte-order mark.
        std::string names = "\xEF\xBB\xBF";
        names.append(reinterpret_cast<const char*>(data), size);
        const TBytes deflatedNames =
            DeflateRaw(reinterpret_cast<const std::uint8_t*>(names.data()), names.size(), 1);
        TSQLBaseRun run({});
        run.ProcessStoredValues(TBytes(data, data + size), deflatedNames);
    } catch (const EMirovarError&) {
    }
    return 0;
}
