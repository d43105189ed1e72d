#pragma once
// The data tables a mapping names, as 1C:Enterprise creates them on PostgreSQL: names
// unquoted (so in lower case), each with the standard and value columns of the mapping. Empty
// tables that the views of the mapping can be made over, for the demo infobase and the tests.

#include "dbnames/DBMapping.h"

#include <string>
#include <vector>

namespace mirovar::demo {

// One "create table" statement per table the mapping names, without a terminator; columns
// typed bytea, which any value of the views' select fits.
std::vector<std::string> DataTableStatements(const TDBMapping& mapping);

} // namespace mirovar::demo
