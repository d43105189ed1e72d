#pragma once
// The entry points of the ODBC driver manager, looked up by name in the library loaded at
// run time. Included only by the .cpp files of the ODBC layer.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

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

// Windows-1251 <-> the drivers' UTF-16.
std::u16string ToUtf16(const std::string& win1251);
std::string FromUtf16(const SQLWCHAR* text, std::size_t length);

} // namespace mirovar::odbc
