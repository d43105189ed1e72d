#pragma once
// The entry points of the ODBC driver manager, looked up by name in the library loaded at
// run time. Included only by the .cpp files of the ODBC layer.

#include "sqlbase/odbc/OdbcSession.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <string_view>

namespace mirovar::odbc {

struct TApi {
    decltype(&::SQLAllocHandle) AllocHandle;
    decltype(&::SQLFreeHandle) FreeHandle;
    decltype(&::SQLSetEnvAttr) SetEnvAttr;
    decltype(&::SQLSetConnectAttr) SetConnectAttr;
    decltype(&::SQLBrowseConnect) BrowseConnect;
    decltype(&::SQLDriverConnectW) DriverConnectW;
    decltype(&::SQLDisconnect) Disconnect;
    decltype(&::SQLGetDiagRecW) GetDiagRecW;
    decltype(&::SQLGetInfoW) GetInfoW;
    decltype(&::SQLPrepareW) PrepareW;
    decltype(&::SQLBindParameter) BindParameter;
    decltype(&::SQLExecute) Execute;
    decltype(&::SQLFetch) Fetch;
    decltype(&::SQLGetData) GetData;
    decltype(&::SQLNumResultCols) NumResultCols;
    decltype(&::SQLDescribeColW) DescribeColW;
    decltype(&::SQLFreeStmt) FreeStmt;
    decltype(&::SQLSetStmtAttr) SetStmtAttr;
    decltype(&::SQLDrivers) Drivers;
    decltype(&::SQLDataSources) DataSources;
    decltype(&::SQLEndTran) EndTran;
};

// The driver manager's entry points; nullptr when it cannot be loaded (tried again at the
// next call). Once loaded it stays loaded.
const TApi* Api();

inline bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// This side's text (Windows-1251 or UTF-8) <-> the drivers' UTF-16. UTF-8 that is not well
// formed (a surrogate's code point included) fails with EMirovarError: it would not reach
// the driver as written.
std::u16string ToUtf16(std::string_view text, TEncoding encoding = TEncoding::Win1251);
// `exact`, when given, is cleared where a character cannot be written in `encoding` and
// stands there as "?" (Windows-1251) or U+FFFD (UTF-8: an unpaired surrogate).
std::string FromUtf16(const SQLWCHAR* text, std::size_t length,
                      TEncoding encoding = TEncoding::Win1251, bool* exact = nullptr);

} // namespace mirovar::odbc
