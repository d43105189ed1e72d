/*
 * Reduces the diagnostic records of a failed ODBC call to one cause, and gives a Russian hint in
 * Windows-1251 for it. Diagnose classifies the records one by one, by SQLSTATE and native error
 * first, and keeps the cause with the greatest weight. The message text decides only where the
 * state is too general, as with the connection states 08001, 08S01 and 08004. No state is kept
 * between calls.
 */
#include "sqlbase/odbc/Diagnosis.h"

#include "base/Encoding.h"

#include <string_view>

namespace mirovar::odbc {

namespace {

// Folds ASCII letters only; Windows-1251 Cyrillic bytes pass unchanged, so a Russian phrase is
// found only in the letter case it is searched in.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool Contains(const std::string& lowerText, std::string_view part) {
    return lowerText.find(part) != std::string::npos;
}

// psqlODBC reports every failed connection as 08001 with libpq's text, which holds the
// server's message, in English or in the server's language (Windows-1251 here).
TDiagnosis FromConnectionText(const std::string& message) {
    const std::string text = Lower(message);
    // The search compares bytes, so the phrases must be in the message's own code page.
    const std::string passwordRu = Utf8ToWin1251("проверку подлинности");
    const std::string databaseRu = Utf8ToWin1251("база данных");
    const std::string missingRu = Utf8ToWin1251("не существует");
    const std::string timeoutRu = Utf8ToWin1251("тайм-аут");
    if (Contains(text, "3d000") ||
        (Contains(text, "database") && Contains(text, "does not exist")) ||
        (Contains(text, databaseRu) && Contains(text, missingRu)))
        return TDiagnosis::NoDatabase;
    // Tested before the login phrases, so that a text with both "pg_hba.conf" and "authentication
    // failed" gives Unreachable, whose hint names that file.
    if (Contains(text, "pg_hba.conf")) return TDiagnosis::Unreachable;
    if (Contains(text, "28p01") || Contains(text, "authentication failed") ||
        Contains(text, passwordRu))
        return TDiagnosis::Login;
    if (Contains(text, "timeout expired") || Contains(text, "timed out") ||
        Contains(text, timeoutRu))
        return TDiagnosis::Timeout;
    return TDiagnosis::Unreachable;
}

TDiagnosis DiagnoseRecord(const TDiagRecord& r) {
    const std::string& s = r.SqlState;
    // The native error counts whatever the SQLSTATE: 08001 with 4060 ends here as NoDatabase,
    // before its text is looked at.
    if (s == "3D000" || r.NativeError == 4060) return TDiagnosis::NoDatabase;
    if (s == "28P01" || s == "28000" || r.NativeError == 18456)
        return Contains(Lower(r.Message), "pg_hba.conf") ? TDiagnosis::Unreachable
                                                         : TDiagnosis::Login;
    // 57014: PostgreSQL's statement_timeout, by which psqlODBC keeps a query timeout;
    // 55P03: its lock_timeout.
    if (s == "HYT00" || s == "HYT01" || s == "57014" || s == "55P03") return TDiagnosis::Timeout;
    if (s == "08001" || s == "08S01" || s == "08004") return FromConnectionText(r.Message);
    if (s == "IM002" || s == "IM003") return TDiagnosis::MissingDriver;
    // unixODBC's answer when the library of a driver cannot be opened, or the driver is not
    // registered at all.
    if (s == "01000" && Contains(Lower(r.Message), "can't open lib"))
        return TDiagnosis::MissingDriver;
    return TDiagnosis::Unknown;
}

// Ranks the causes from vague to specific: for a Login record (4) and an Unreachable one (2),
// Diagnose returns Login in either order. A cause without a case here would weigh 0 and never
// displace Unknown.
int Weight(TDiagnosis d) {
    switch (d) {
    case TDiagnosis::Unknown:
        return 0;
    case TDiagnosis::MissingDriver:
        return 1;
    case TDiagnosis::Unreachable:
        return 2;
    case TDiagnosis::Timeout:
        return 3;
    case TDiagnosis::Login:
        return 4;
    case TDiagnosis::NoDatabase:
        return 5;
    }
    return 0;
}

} // namespace

// An empty list gives Unknown.
TDiagnosis Diagnose(const std::vector<TDiagRecord>& records) {
    TDiagnosis best = TDiagnosis::Unknown;
    for (const TDiagRecord& r : records) {
        const TDiagnosis d = DiagnoseRecord(r);
        if (Weight(d) > Weight(best)) best = d;
    }
    return best;
}

// The result is empty for Unknown and MissingDriver, so a caller must be ready to show no hint.
std::string DiagnosisHint(TDiagnosis diagnosis) {
    switch (diagnosis) {
    case TDiagnosis::Unknown:
    case TDiagnosis::MissingDriver:
        return {};
    case TDiagnosis::Unreachable:
        return Utf8ToWin1251("Сервер недоступен: проверьте адрес и порт сервера, а для "
                             "PostgreSQL и pg_hba.conf.");
    case TDiagnosis::Timeout:
        return Utf8ToWin1251("Сервер не ответил вовремя: он перегружен или недоступен, либо "
                             "таблица заблокирована другим сеансом.");
    case TDiagnosis::Login:
        return Utf8ToWin1251("Сервер не принял имя пользователя или пароль: проверьте их.");
    case TDiagnosis::NoDatabase:
        return Utf8ToWin1251("На сервере нет базы данных с таким именем: проверьте имя базы.");
    }
    return {};
}

} // namespace mirovar::odbc
