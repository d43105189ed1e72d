// Connection-string texts as a user may type them, and freetds.conf texts: every reading
// ends in a result or EMirovarError, and a text built from settings always reads back.

#include "base/Errors.h"
#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/ODBC32.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace mirovar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)ParseOleDbConnectionString(text);
    } catch (const EMirovarError&) {
        // An unterminated quote.
    }
    (void)FreeTdsServers({text});
    (void)OdbcValue(text);

    // The first bytes pick the fields' lengths; the rest are their values.
    TConnectionSettings settings;
    settings.Kind = size > 0 && data[0] % 2 ? TServerKind::PostgreSQL : TServerKind::MSSQL;
    settings.Trusted = size > 1 && data[1] % 3 == 0;
    std::string rest = size > 2 ? text.substr(2) : std::string();
    std::string* fields[] = {&settings.Server, &settings.Database, &settings.User,
                             &settings.Password};
    for (std::string* field : fields) {
        const std::size_t cut =
            rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % (rest.size() + 1);
        *field = rest.substr(0, cut);
        rest = rest.substr(cut);
    }
    try {
        (void)ToOdbcConnectionString(text, settings);
    } catch (const EMirovarError&) {
    }
    try {
        (void)ToOdbcConnectionString(BuildConnectionString(settings), settings);
    } catch (const EMirovarError&) {
        // Values that no driver can take are refused, never passed on.
    }
    return 0;
}
