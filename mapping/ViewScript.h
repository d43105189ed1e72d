#pragma once
// The script that makes one SQL view per table of the mapping, named by the full 1C name of
// its object, each column aliased by its 1C name: the tables of an infobase read as 1C
// names them. Against the columns a database really has, or, without a server, against the
// standard layout of the model. Windows-1251 like the rest of the core.

#include "dbnames/DBMapping.h"
#include "mapping/ColumnCatalog.h"
#include "mapping/SqlDialect.h"

#include <string>
#include <vector>

namespace mirovar {

// One view as the script creates it: its name and the names of its columns, as the server
// will know them (shortened to the server's limit where they were longer).
struct TViewDefinition {
    std::string Name;
    std::string Table;
    std::vector<std::string> Columns;
};

struct TViewScript {
    // Comment lines, then the statements: Microsoft SQL Server with "GO" after each,
    // PostgreSQL with ";".
    std::string Text;
    // Each CREATE statement of Text alone, without its terminator, to run one by one.
    std::vector<std::string> Statements;
    std::vector<TViewDefinition> Views;
};

// `catalog`: the columns of the infobase's tables; every column a table has appears, named
// by the mapping where it knows it and under its own name where it does not, and a table the
// database lacks is left out with a comment line. Without one the views take the standard
// layout of the mapping, and the first line says so. Identifiers are quoted for `dialect`
// and made to fit its limit (128 characters on Microsoft SQL Server, 63 bytes of UTF-8 on
// PostgreSQL) in a way that depends on the name alone and keeps them distinct; column names
// are unique within a view ("Цена", "Цена_2"), letter case aside.
TViewScript BuildViewScript(const TDBMapping& mapping, TServerKind dialect,
                            const TColumnCatalog* catalog = nullptr);

// A name made to fit the identifier limit of `dialect`: as it is when it fits, else cut and
// ended with "~" and eight hexadecimal digits of a hash of the whole name.
std::string FitIdentifier(std::string_view name, TServerKind dialect);

} // namespace mirovar
