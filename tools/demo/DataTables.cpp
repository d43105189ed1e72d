/*
 * Walks the mapping's tables in order and builds one statement for each whose Linked flag is set;
 * the comma goes before each column but the first.
 */
#include "DataTables.h"

namespace mirovar::demo {

std::vector<std::string> DataTableStatements(const TDBMapping& mapping) {
    std::vector<std::string> statements;
    for (const TMappedTable& table : mapping.Tables()) {
        if (!table.Linked) continue;
        std::string columns;
        for (const TMappedColumn& column : table.Columns)
            columns += (columns.empty() ? "" : ", ") + column.DBName + " bytea";
        statements.push_back("create table " + table.Name + " (" + columns + ")");
    }
    return statements;
}

} // namespace mirovar::demo
