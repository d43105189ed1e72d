/*
 * Runs SQL over an ODBC connection and turns the driver's failures into exceptions that carry its
 * diagnostic records. TConnection owns the environment and connection handles and TStatement a
 * statement handle made on them, so a connection must outlive its statements. The order of work is
 * Connect, a TStatement, Execute, then Fetch for each row and GetText or GetBinary for its
 * columns. Check judges the return codes and throws, while the passwords that Connect remembers
 * are cut out of the messages on the way. Columns count from zero here and are shifted by one for
 * ODBC.
 */
#include "sqlbase/odbc/OdbcSession.h"

#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/Diagnosis.h"
#include "sqlbase/odbc/ODBC32.h"
#include "sqlbase/odbc/OdbcApi.h"

#include "base/Encoding.h"

#include <algorithm>
#include <cstring>

namespace mirovar::odbc {

namespace {

// Size in bytes of the buffer through which GetBinary and GetText read. GetText needs room for
// more than one UTF-16 unit, because the terminator takes one of them in each piece.
constexpr std::size_t kPiece = kValuePiece;

// For calls that cannot go on without the driver manager: throws instead of returning null. The
// reference stays valid, as the table behind it is static.
const TApi& RequireApi() {
    const TApi* api = Api();
    if (!api) FailW(OdbcUnavailableMessage());
    return *api;
}

using TSecrets = std::vector<std::u16string>;

// Every diagnostic record of a handle, with the secrets cut out of the messages.
std::vector<TDiagRecord> Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const TSecrets& secrets) {
    std::vector<TDiagRecord> records;
    const TApi* api = Api();
    if (!api || !handle) return records;
    // Records are numbered from 1, and the loop ends at the first number for which the driver
    // returns none.
    for (SQLSMALLINT i = 1;; ++i) {
        // Five characters of SQLSTATE and a terminator.
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> message(1024);
        SQLRETURN rc = api->GetDiagRecW(type, handle, i, state, &native, message.data(),
                                        static_cast<SQLSMALLINT>(message.size()), &length);
        // `length` leaves out the terminator, so a length equal to the buffer's size already means
        // a cut message. One of 1500 units is read again into 1501.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.assign(static_cast<std::size_t>(length) + 1, 0);
            rc = api->GetDiagRecW(type, handle, i, state, &native, message.data(),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!Succeeded(rc)) break;
        // Keeps the copy inside the buffer, whatever length the driver reported, and leaves the
        // terminator out.
        const std::size_t units = std::min(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
        std::u16string text(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(units));
        // Cut out before the text loses what Windows-1251 cannot write.
        for (const std::u16string& secret : secrets)
            // A very short password would match ordinary words of the message.
            if (secret.size() >= 4)
                for (std::size_t at; (at = text.find(secret)) != std::u16string::npos;)
                    text.replace(at, secret.size(), u"***");
        TDiagRecord record;
        // The state is taken at its fixed five characters, without looking for a terminator.
        record.SqlState = FromUtf16(state, 5);
        record.NativeError = native;
        record.Message = FromUtf16(reinterpret_cast<const SQLWCHAR*>(text.data()), text.size());
        // Drivers write several lines; a log line is one.
        for (char& c : record.Message)
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        // Line ends at the close of a message have just become blanks and would show before the
        // bracket that FormatDiagRecords adds.
        while (!record.Message.empty() && record.Message.back() == ' ')
            record.Message.pop_back();
        records.push_back(std::move(record));
    }
    return records;
}

// Succeeds, or throws what the driver said; an invalid handle is this program's fault.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const TSecrets& secrets,
           const char* call) {
    // SQL_NO_DATA is not an error: an ODBC 3 driver returns it from SQLExecute for an UPDATE or
    // DELETE that touched no row. Callers to whom it matters test for it themselves.
    if (Succeeded(rc) || rc == SQL_NO_DATA) return;
    // Diagnostic records cannot be read from an invalid handle, so this case is settled before
    // Diagnostics is called.
    if (rc == SQL_INVALID_HANDLE) throw EOdbcUsage(std::string(call) + ": invalid handle");
    std::vector<TDiagRecord> records = Diagnostics(type, handle, secrets);
    // A failure without records still gets one with the general state HY000, so an exception
    // thrown from here has a state and names the call.
    if (records.empty())
        records.push_back({"HY000", 0, std::string(call) + Utf8ToWin1251(": ошибка без описания")});
    throw EOdbcError(std::move(records));
}

} // namespace

// Joins the records with "; ", each as its message, state and native code, such as "Login failed
// [SQLSTATE 28000, 18456]". No records give empty text.
std::string FormatDiagRecords(const std::vector<TDiagRecord>& records) {
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TDiagRecord& r = records[i];
        // Drivers repeat a record as it passes through their layers: once is enough.
        const auto same = [&](const TDiagRecord& o) {
            return o.SqlState == r.SqlState && o.NativeError == r.NativeError &&
                   o.Message == r.Message;
        };
        // Only the records before this one are searched, so the first of several equal ones is
        // kept and the order stands.
        if (std::any_of(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(i), same))
            continue;
        if (!text.empty()) text += "; ";
        text += r.Message + " [SQLSTATE " + r.SqlState + ", " + std::to_string(r.NativeError) + "]";
    }
    return text;
}

namespace {

// Puts the advice, when there is any, in front of the driver's text with a blank between. This
// becomes the message of EOdbcError.
std::string AdvisedMessage(const std::vector<TDiagRecord>& records) {
    const std::string hint = DiagnosisHint(Diagnose(records));
    const std::string text = FormatDiagRecords(records);
    return hint.empty() ? text : hint + " " + text;
}

// A password as the driver sees it: UTF-8, or Windows-1251 from a caller that keeps the
// core's text; either way only for cutting it out of messages.
std::u16string SecretText(const std::string& secret) {
    // UTF-8 is tried first because its strict form seldom fits Windows-1251 letters by chance. The
    // other branch of ToUtf16 has no check that fails, so it can take whatever was refused.
    try {
        return ToUtf16(secret, TEncoding::Utf8);
    } catch (const EMirovarError&) {
        return ToUtf16(secret, TEncoding::Win1251);
    }
}

} // namespace

// The base class is initialised before the member, so the message is built while `records` is
// still whole, and only then are they moved.
EOdbcError::EOdbcError(std::vector<TDiagRecord> records)
    : EMirovarError(AdvisedMessage(records)), records_(std::move(records)) {}

// The state of the first record, or empty text when the exception carries none, as may happen when
// the constructor of TConnection throws.
std::string EOdbcError::SqlState() const {
    return records_.empty() ? std::string() : records_.front().SqlState;
}

TParam TParam::Text(std::string text) {
    TParam p;
    p.kind_ = TKind::Text;
    p.text_ = std::move(text);
    return p;
}

TParam TParam::Binary(TBytes bytes) {
    TParam p;
    p.kind_ = TKind::Binary;
    p.bytes_ = std::move(bytes);
    return p;
}

// Relies on a default-built TParam being of the Null kind.
TParam TParam::Null() {
    return {};
}

// --- Connection ----------------------------------------------------------------------------

TConnection::TConnection() {
    // A destructor does not run for an object whose constructor throws, so the failure paths here
    // release what was allocated themselves.
    const TApi& api = RequireApi();
    if (!Succeeded(api.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
        Fail("Не удалось создать окружение ODBC");
    SQLRETURN rc =
        api.SetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // The version must be set on the environment before a connection handle can be made from it.
    if (Succeeded(rc)) rc = api.AllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    if (!Succeeded(rc)) {
        // The records belong to the environment handle and have to be read before it is freed.
        std::vector<TDiagRecord> records = Diagnostics(SQL_HANDLE_ENV, env_, TSecrets{});
        api.FreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
        dbc_ = nullptr;
        throw EOdbcError(std::move(records));
    }
}

TConnection::~TConnection() {
    const TApi* api = Api();
    if (!api) return;
    // The order is fixed by ODBC: the connection is closed, then its handle freed, then the
    // environment it was made from.
    Disconnect();
    if (dbc_) api->FreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_) api->FreeHandle(SQL_HANDLE_ENV, env_);
}

void TConnection::Connect(const std::string& connectionString, int loginTimeoutSeconds,
                          const std::string& secret) {
    // A timeout of zero or less is raised to 1 further down, because 0 would tell ODBC to wait
    // without limit. It has to be set before the connection is made.
    const TApi& api = RequireApi();
    if (connected_) throw EOdbcUsage("Connect: already connected");
    // The secrets are gathered before the first call whose error is reported. They come from the
    // argument as well as from the PWD values in the string, and stay for later errors of this
    // connection and its statements.
    secrets_.clear();
    if (!secret.empty()) secrets_.push_back(SecretText(secret));
    for (const std::string& password : OdbcAttributeValues(connectionString, "PWD"))
        if (!password.empty()) secrets_.push_back(SecretText(password));
    // A server that does not answer ends the connect instead of holding the window: psqlODBC
    // gives it to libpq as connect_timeout, which bounds the whole login; FreeTDS bounds
    // each attempt by it, and makes one with the protocol version fixed (TDS_Version).
    api.SetConnectAttr(
        dbc_, SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(loginTimeoutSeconds, 1))),
        SQL_IS_UINTEGER);
    std::u16string text = ToUtf16(connectionString, TEncoding::Utf8);
    // Copied into the driver manager's character type and given a terminator, since SQL_NTS passes
    // no length.
    std::vector<SQLWCHAR> in(text.begin(), text.end());
    in.push_back(0);
    std::vector<SQLWCHAR> out(2048);
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc =
        api.DriverConnectW(dbc_, nullptr, in.data(), SQL_NTS, out.data(),
                           static_cast<SQLSMALLINT>(out.size()), &outLength, SQL_DRIVER_NOPROMPT);
    // The completed string may hold the password: it is dropped unread.
    std::fill(in.begin(), in.end(), 0);
    // The buffers are wiped before Check, which may throw and leave the function.
    std::fill(out.begin(), out.end(), 0);
    std::fill(text.begin(), text.end(), u'\0');
    Check(rc, SQL_HANDLE_DBC, dbc_, secrets_, "SQLDriverConnect");
    // Set only after success, so a failed attempt leaves the object unconnected and Connect may be
    // called again.
    connected_ = true;
}

// Does nothing when not connected, so the destructor can call it in either case. The driver's
// answer is ignored, and the object counts as unconnected afterwards.
void TConnection::Disconnect() {
    const TApi* api = Api();
    if (!connected_ || !api) return;
    api->Disconnect(dbc_);
    connected_ = false;
}

std::string TConnection::DbmsName() const {
    const TApi& api = RequireApi();
    // SQLGetInfoW counts in bytes, both for the buffer and for the length it returns, hence the
    // division below: "PostgreSQL" is reported as 20 bytes and read as 10 units. The cap of 255
    // leaves out the terminator.
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0;
    Check(api.GetInfoW(dbc_, SQL_DBMS_NAME, name, sizeof name, &length), SQL_HANDLE_DBC, dbc_,
          secrets_, "SQLGetInfo");
    return FromUtf16(
        name,
        std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), 255));
}

// ODBC has no call to begin a transaction: with autocommit off, the next statement opens one, and
// it lasts until EndTransaction.
void TConnection::BeginTransaction() {
    const TApi& api = RequireApi();
    if (!connected_) throw EOdbcUsage("BeginTransaction: not connected");
    Check(api.SetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)),
                             SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, dbc_, secrets_, "SQLSetConnectAttr");
    // Reached only if autocommit was really turned off, so EndTransaction has something to end.
    inTransaction_ = true;
}

void TConnection::EndTransaction(bool commit) {
    const TApi& api = RequireApi();
    // Outside a transaction the call is a no-op, so a Rollback that follows a Commit does nothing.
    if (!connected_ || !inTransaction_) return;
    const SQLRETURN rc = api.EndTran(SQL_HANDLE_DBC, dbc_,
                                     static_cast<SQLSMALLINT>(commit ? SQL_COMMIT : SQL_ROLLBACK));
    // Cleared before Check can throw: the transaction counts as ended even when the driver reports
    // an error, and a later Rollback does not try again.
    inTransaction_ = false;
    api.SetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)),
                       SQL_IS_UINTEGER);
    Check(rc, SQL_HANDLE_DBC, dbc_, secrets_, "SQLEndTran");
}

void TConnection::Commit() {
    EndTransaction(true);
}

void TConnection::Rollback() {
    EndTransaction(false);
}

// The statement lives only for this call, so rows the SQL returns are dropped. For results, use a
// TStatement directly.
void TConnection::Execute(const std::string& sql, const std::vector<TParam>& params,
                          TEncoding encoding) {
    TStatement statement(*this, encoding);
    statement.Execute(sql, params);
}

// --- Statement -----------------------------------------------------------------------------

TStatement::TStatement(TConnection& connection, TEncoding encoding)
    : connection_(connection), encoding_(encoding) {
    const TApi& api = RequireApi();
    if (!connection.Connected()) throw EOdbcUsage("TStatement: not connected");
    // There is no statement handle to ask yet, so an error is read from the connection.
    Check(api.AllocHandle(SQL_HANDLE_STMT, connection.Handle(), &stmt_), SQL_HANDLE_DBC,
          connection.Handle(), connection.Secrets(), "SQLAllocHandle");
    // psqlODBC keeps it as the server's statement_timeout, FreeTDS cancels the request. A
    // driver without it runs unbounded, as before: its refusal is no reason to stop.
    api.SetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.QueryTimeout())),
                    SQL_IS_UINTEGER);
}

TStatement::~TStatement() {
    if (const TApi* api = Api(); api && stmt_) api->FreeHandle(SQL_HANDLE_STMT, stmt_);
}

void TStatement::Execute(const std::string& sql, const std::vector<TParam>& params) {
    const TApi& api = RequireApi();
    // Makes the object reusable: the cursor of an earlier run is closed and its parameters
    // unbound, before the buffers they point into are replaced below.
    api.FreeStmt(stmt_, SQL_CLOSE);
    api.FreeStmt(stmt_, SQL_RESET_PARAMS);
    const auto check = [&](SQLRETURN rc, const char* call) {
        Check(rc, SQL_HANDLE_STMT, stmt_, connection_.Secrets(), call);
    };
    std::u16string text = ToUtf16(sql, encoding_);
    // The length is given in UTF-16 units, so the text needs no terminator.
    check(api.PrepareW(stmt_, reinterpret_cast<SQLWCHAR*>(text.data()),
                       static_cast<SQLINTEGER>(text.size())),
          "SQLPrepare");

    // The bound buffers must stay put until SQLExecute has read them.
    params_ = params;
    // Both vectors get their final size before the loop. Growing them one by one could move
    // elements whose addresses are already bound.
    textParams_.assign(params_.size(), {});
    lengths_.assign(params_.size(), 0);
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const TParam& p = params_[i];
        // ODBC numbers parameters from 1.
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN* length = reinterpret_cast<SQLLEN*>(&lengths_[i]);
        static_assert(sizeof(long) == sizeof(SQLLEN));
        SQLRETURN rc = SQL_SUCCESS;
        switch (p.Kind()) {
        case TParam::TKind::Text: {
            // Converted into a member, not a local, because the driver reads it only at
            // SQLExecute.
            textParams_[i] = ToUtf16(p.TextValue(), encoding_);
            std::u16string& value = textParams_[i];
            *length = static_cast<SQLLEN>(value.size() * sizeof(SQLWCHAR));
            // The column size counts characters and the length counts bytes: a text of two letters
            // gives 2 and 4. An empty text is declared with size 1, while its length of 0 still
            // sends it as empty and not as NULL.
            rc = api.BindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                   std::max<SQLULEN>(value.size(), 1), 0, value.data(), *length,
                                   length);
            break;
        }
        case TParam::TKind::Binary: {
            // A reference into params_, so the address bound below is that of the member's bytes
            // and not of a passing copy.
            const TBytes& value = p.BinaryValue();
            *length = static_cast<SQLLEN>(value.size());
            // An empty value still needs a buffer: a null one reads as a missing value.
            static std::uint8_t none = 0;
            // SQLBindParameter takes a non-const pointer for both directions; an input parameter
            // is only read, so the const_cast changes nothing.
            std::uint8_t* data = value.empty() ? &none : const_cast<std::uint8_t*>(value.data());
            rc = api.BindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                   std::max<SQLULEN>(value.size(), 1), 0, data, *length, length);
            break;
        }
        case TParam::TKind::Null:
            *length = SQL_NULL_DATA;
            // The length SQL_NULL_DATA makes the value NULL, so no buffer is needed; the type and
            // the size of 1 are just formal.
            rc = api.BindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0,
                                   nullptr, 0, length);
            break;
        }
        check(rc, "SQLBindParameter");
    }
    // The buffers bound above are read during this call.
    check(api.Execute(stmt_), "SQLExecute");
}

bool TStatement::Fetch() {
    const TApi& api = RequireApi();
    const SQLRETURN rc = api.Fetch(stmt_);
    // Tested first because Check lets SQL_NO_DATA pass, and the end of the rows would then look
    // like one more row.
    if (rc == SQL_NO_DATA) return false;
    Check(rc, SQL_HANDLE_STMT, stmt_, connection_.Secrets(), "SQLFetch");
    return true;
}

// Zero for a statement that returns no result set, such as an UPDATE.
int TStatement::ColumnCount() {
    const TApi& api = RequireApi();
    SQLSMALLINT count = 0;
    Check(api.NumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_, connection_.Secrets(),
          "SQLNumResultCols");
    return count;
}

std::string TStatement::ColumnName(int column) {
    const TApi& api = RequireApi();
    if (column < 0) throw EOdbcUsage("ColumnName: negative column");
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // Here the buffer and the length are counted in characters, unlike in SQLGetInfoW. A name
    // longer than 255 comes back cut.
    Check(api.DescribeColW(stmt_, static_cast<SQLUSMALLINT>(column + 1), name, 256, &length, &type,
                           &size, &digits, &nullable),
          SQL_HANDLE_STMT, stmt_, connection_.Secrets(), "SQLDescribeCol");
    return FromUtf16(
        name,
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), 255),
        encoding_);
}

// The first match wins when names repeat, and letter case is ignored for ASCII only. The driver is
// asked for the count and the names on each call, so look an index up once, not for each row.
int TStatement::ColumnIndex(const std::string& name) {
    const int count = ColumnCount();
    for (int i = 0; i < count; ++i)
        if (SameAsciiNoCase(ColumnName(i), name)) return i;
    throw EOdbcUsage("no column " + name);
}

std::optional<TBytes> TStatement::GetBinary(int column) {
    const TApi& api = RequireApi();
    if (column < 0) throw EOdbcUsage("GetBinary: negative column");
    // Tens of thousands of small rows are kept at once: each value is read through the
    // statement's piece and kept at its exact size, never at the size of the piece.
    piece_.resize(kPiece);
    // If the piece were 4096 bytes, a value of 10000 would come as 4096, 4096 and 1808: the first
    // two calls return SQL_SUCCESS_WITH_INFO, the last SQL_SUCCESS.
    const SQLLEN room = static_cast<SQLLEN>(piece_.size());
    TBytes value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = api.GetData(stmt_, static_cast<SQLUSMALLINT>(column + 1), SQL_C_BINARY,
                                         piece_.data(), room, &indicator);
        if (rc == SQL_NO_DATA) break; // every piece has been read
        Check(rc, SQL_HANDLE_STMT, stmt_, connection_.Secrets(), "SQLGetData");
        // NULL is told apart from an empty value, which comes back as an empty TBytes.
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        // The last piece holds what the indicator says; a truncated one fills the room.
        const bool last = rc == SQL_SUCCESS;
        // The clamp keeps the copy within the piece, whatever the indicator says.
        const std::size_t got =
            last ? static_cast<std::size_t>(std::clamp<SQLLEN>(indicator, 0, room)) : piece_.size();
        // The indicator of the first piece is the whole length when the driver knows it.
        if (value.empty() && !last && indicator > room)
            value.reserve(static_cast<std::size_t>(indicator));
        if (got > 0) {
            const std::size_t at = value.size();
            value.resize(at + got);
            std::memcpy(value.data() + at, piece_.data(), got);
        }
        if (last) break;
    }
    // Grown piece by piece when the driver did not tell the length.
    value.shrink_to_fit();
    return value;
}

std::optional<std::string> TStatement::GetText(int column, bool* exact) {
    const TApi& api = RequireApi();
    if (column < 0) throw EOdbcUsage("GetText: negative column");
    // Set here because FromUtf16 only clears it; a NULL value therefore leaves it true.
    if (exact) *exact = true;
    piece_.resize(kPiece);
    SQLWCHAR* piece = reinterpret_cast<SQLWCHAR*>(piece_.data());
    // Rounded down to whole units, so a piece does not split one.
    const std::size_t pieceUnits = piece_.size() / sizeof(SQLWCHAR);
    const SQLLEN room = static_cast<SQLLEN>(pieceUnits * sizeof(SQLWCHAR));
    std::u16string value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = api.GetData(stmt_, static_cast<SQLUSMALLINT>(column + 1), SQL_C_WCHAR,
                                         piece, room, &indicator);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, stmt_, connection_.Secrets(), "SQLGetData");
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        // Every piece ends in a terminator; a truncated one is full up to it.
        const bool last = rc == SQL_SUCCESS;
        // The indicator is in bytes. With a piece of 4096 bytes, 2048 units, a text of 5000 units
        // comes as 2047, 2047 and 906, the last from an indicator of 1812.
        const std::size_t units =
            last && indicator != SQL_NO_TOTAL && indicator < room
                ? static_cast<std::size_t>(std::max<SQLLEN>(indicator, 0)) / sizeof(SQLWCHAR)
                : pieceUnits - 1;
        if (value.empty() && !last && indicator > room)
            value.reserve(static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
        // Converted whole at the end: a piece may end inside a pair of surrogates.
        value.append(piece, piece + units);
        if (last) break;
    }
    std::string text =
        FromUtf16(reinterpret_cast<const SQLWCHAR*>(value.data()), value.size(), encoding_, exact);
    // The reserve in FromUtf16 counts units and can leave spare room, which would add up over many
    // rows.
    text.shrink_to_fit();
    return text;
}

} // namespace mirovar::odbc
