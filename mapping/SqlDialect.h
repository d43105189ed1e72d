#pragma once
// The two servers an infobase lives on, and what their SQL dialects differ in.

namespace mirovar {

enum class TServerKind { MSSQL, PostgreSQL };

} // namespace mirovar
