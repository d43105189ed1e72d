#pragma once
// The two servers an infobase lives on, and what their SQL dialects differ in.

#include <string>
#include <string_view>

namespace mirovar {

enum class TServerKind { MSSQL, PostgreSQL };

// `name` as an identifier of the server's dialect: [name] on Microsoft SQL Server, "name" on
// PostgreSQL, a closing quote inside it doubled, so that no name can end the identifier
// early. The bytes stay as they are (Windows-1251 or UTF-8 alike).
std::string QuoteIdentifier(std::string_view name, TServerKind kind);

} // namespace mirovar
