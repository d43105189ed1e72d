#pragma once
// One diagnostic record of an ODBC handle, apart from the session layer, so that errors of
// the layers above can carry what the driver said without the sessions themselves.

#include <string>

namespace mirovar::odbc {

// The message is Windows-1251.
struct TDiagRecord {
    std::string SqlState;
    long NativeError = 0;
    std::string Message;
};

} // namespace mirovar::odbc
