/*
 * Doubles only the closing quote inside a name: on SQL Server a]b becomes [a]]b], while an inner [
 * stays single.
 */
#include "mapping/SqlDialect.h"

namespace mirovar {

std::string QuoteIdentifier(std::string_view name, TServerKind kind) {
    const char open = kind == TServerKind::MSSQL ? '[' : '"';
    const char close = kind == TServerKind::MSSQL ? ']' : '"';
    std::string out;
    out.reserve(name.size() + 2);
    out += open;
    for (const char c : name) {
        out += c;
        if (c == close) out += c;
    }
    out += close;
    return out;
}

} // namespace mirovar
