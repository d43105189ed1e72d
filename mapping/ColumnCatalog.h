#pragma once
// The columns an infobase's tables really have, as its server's catalog tells them.

#include "mapping/SqlDialect.h"

#include <string>
#include <vector>

namespace mirovar {

// The base tables of an infobase's own schema with their columns, in the table's order, as
// the server names them (Windows-1251).
struct TTableColumns {
    std::string Table;
    std::vector<std::string> Columns;
};

struct TColumnCatalog {
    TServerKind Kind = TServerKind::MSSQL;
    std::vector<TTableColumns> Tables;
};

} // namespace mirovar
