#pragma once
// What a failure reported by an ODBC driver most likely means, told from its diagnostic
// records, and the advice that goes before the driver's own message, so that a user or a
// DBA knows where to look first.

#include "sqlbase/odbc/DiagRecord.h"

#include <string>
#include <vector>

namespace mirovar::odbc {

enum class TDiagnosis {
    Unknown,
    MissingDriver, // the driver manager cannot find or load the driver
    Unreachable,   // no server answers at the address, or it refuses this client
    Timeout,       // the server did not answer in time (also a lock held by another session)
    Login,         // the server refused the user name or the password
    NoDatabase,    // the server has no database of that name
};

// The most telling diagnosis among the records: a missing database before a refused login
// (SQL Server reports both for one), either before a timeout, a timeout before an unreachable
// server. Decided by SQLSTATE, by SQL Server's native codes, and, for the generic states of a
// failed connection (08001 and the like), by the server's text inside the message.
TDiagnosis Diagnose(const std::vector<TDiagRecord>& records);

// The advice for a diagnosis, one Russian sentence (Windows-1251); empty for Unknown and
// MissingDriver, whose advice names a package and is the caller's.
std::string DiagnosisHint(TDiagnosis diagnosis);

} // namespace mirovar::odbc
