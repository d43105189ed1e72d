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
// is kNoLink. `delimiter` parts the fields: ',' by RFC 4180, ';' for spreadsheets of locales
// whose decimal separator is the comma (Russian among them). Identifiers are lower-case.
std::string MappingCsv(const TDBMapping& mapping, char delimiter = ',');
// An array of {"kind", "name", "synonym", "id", "table", "columns": [...], "type"}.
std::string MappingJson(const TDBMapping& mapping);
// The same array for the objects given, in their order.
std::string MappingJson(const std::vector<const TMappedObject*>& objects);
std::string MappingText(const TDBMapping& mapping, TMappingFormat format, char delimiter = ',');

// JSON for a path ending in ".json" (any letter case), CSV otherwise.
TMappingFormat MappingFormatOf(std::string_view path);
// Writes the file whole or not at all; `path` in the system's encoding.
void WriteMappingFile(const TDBMapping& mapping, const std::string& path);

} // namespace mirovar
