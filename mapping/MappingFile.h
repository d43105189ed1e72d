#pragma once
// The mapping as a file the user reads: CSV as spreadsheets read it (RFC 4180 quoting, a
// header row, CRLF line ends, UTF-8 with a byte-order mark) or JSON (UTF-8), one row per
// object with a database name.

#include "dbnames/DBMapping.h"

#include <string>
#include <string_view>

namespace mirovar {

enum class TMappingFormat { Csv, Json };

// One cell of a CSV row, UTF-8: in quotes, its quotes doubled, when it holds the delimiter, a
// quote or a line break (RFC 4180); a cell beginning with `=`, `+`, `-`, `@`, a tab or a
// carriage return gets a leading `'`, so that a spreadsheet shows it as text and never runs
// it as a formula.
void AppendCsvCell(std::string& out, std::string_view utf8, char delimiter = ',');

// The columns of a row: kind caption, full 1C name, synonym, identifier, SQL table, SQL
// columns (", " between those of a composite type), value type. A name DBnames does not give
// is kNoLink.
std::string MappingCsv(const TDBMapping& mapping);
// An array of {"kind", "name", "synonym", "id", "table", "columns": [...], "type"}.
std::string MappingJson(const TDBMapping& mapping);
std::string MappingText(const TDBMapping& mapping, TMappingFormat format);

// JSON for a path ending in ".json" (any letter case), CSV otherwise.
TMappingFormat MappingFormatOf(std::string_view path);
// Writes the file whole or not at all; `path` in the system's encoding.
void WriteMappingFile(const TDBMapping& mapping, const std::string& path);

} // namespace mirovar
