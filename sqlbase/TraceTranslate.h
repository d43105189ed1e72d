#pragma once
// The processing of the query translation window: every row of a table of statements (a
// trace saved to a table) gets the translation of its text column (TranslateQuery) in its
// result column, row by row by the table's primary key, in one transaction. No Qt. The
// names given and the log lines are Windows-1251; the rows' texts travel as UTF-8, so that
// every character of a literal stays as it was.

#include "dbnames/DBMapping.h"
#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/OdbcSession.h"

#include <cstddef>
#include <functional>
#include <string>

namespace mirovar {

struct TTraceTableNames {
    std::string Table = "TraceData";
    std::string TextColumn = "TextData";
    std::string ResultColumn = "TranslatedData";
};

struct TTraceTranslateEvents {
    std::function<void(const std::string&)> Log; // one line, Windows-1251
    std::function<void(int)> Progress;           // 0..100
};

// The table and its columns are found in the connection's own schema ignoring case, as the
// server keeps them; the key is the primary key, or the column RowNumber of a trace saved by
// SQL Server Profiler when the table has none. A missing table, column or key, a result
// column that is not text or is too short for a translation fails before anything is
// written; an error while writing undoes every row written. A row that cannot be carried
// whole (a text the driver cannot give without loss, a translation with characters the
// result column's code page lacks) is left as it is, and the log names it. Returns the
// number of rows written.
std::size_t TranslateTraceTable(odbc::TConnection& connection, TServerKind kind,
                                const TDBMapping& mapping, const TTraceTableNames& names,
                                const TTraceTranslateEvents& events = {});

} // namespace mirovar
