#pragma once
// A small connection/statement layer over the ODBC driver manager loaded at run time
// (ODBC32.h): RAII handles, every diagnostic record kept, values read whole in pieces,
// parameters bound, every statement bounded by a query timeout. Text crosses to the driver
// as UTF-16 (the drivers' Unicode entry points); on this side a connection string is UTF-8
// and a statement's texts are Windows-1251 or, where every character must be carried,
// UTF-8. No ODBC header is needed to use it.

#include "base/Errors.h"
#include "container/MemoryStream.h"
#include "sqlbase/odbc/DiagRecord.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirovar::odbc {

// How long a connect may wait for a server that does not answer.
inline constexpr int kLoginTimeoutSeconds = 15;
// How long a statement may wait for its server by default (a table locked by another
// session, a server that stopped answering); 0 would wait for ever.
inline constexpr int kQueryTimeoutSeconds = 60;

// The piece a value is read through, in bytes; a longer value takes several, and each value
// is kept at its own size.
inline constexpr std::size_t kValuePiece = 64 * 1024;

// The text of a statement, its text parameters and the text values read from it.
enum class TEncoding {
    Win1251, // the core's text; a character outside the code page reads as "?"
    Utf8,    // every character as it is
};

// The driver or the driver manager said no. The message is one readable line: the advice of
// DiagnosisHint when the records tell what went wrong, then every record's text with its
// SQLSTATE and native code in brackets.
class EOdbcError : public EMirovarError {
public:
    explicit EOdbcError(std::vector<TDiagRecord> records);
    const std::vector<TDiagRecord>& Records() const { return records_; }
    // The SQLSTATE of the first record; empty when there is none.
    std::string SqlState() const;

private:
    std::vector<TDiagRecord> records_;
};

// This program used the layer wrongly (an invalid handle, a column that is not there):
// a fault of the caller, not of the driver, and kept apart from EOdbcError.
class EOdbcUsage : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// One ODBC message of several records as one line.
std::string FormatDiagRecords(const std::vector<TDiagRecord>& records);

// A statement parameter, bound by value: text (in the statement's encoding), bytes, or NULL.
class TParam {
public:
    static TParam Text(std::string text);
    static TParam Binary(TBytes bytes);
    static TParam Null();

    enum class TKind { Text, Binary, Null };
    TKind Kind() const { return kind_; }
    const std::string& TextValue() const { return text_; }
    const TBytes& BinaryValue() const { return bytes_; }

private:
    TKind kind_ = TKind::Null;
    std::string text_;
    TBytes bytes_;
};

class TStatement;

class TConnection {
public:
    // Allocates the environment (ODBC 3) and the connection handle. Fails with
    // EMirovarError naming the library and its Debian package when there is no driver
    // manager.
    TConnection();
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Connects without a prompt, giving up after `loginTimeoutSeconds`. The connection
    // string is UTF-8 (as ToOdbcConnectionString makes it). `secret` is the password inside
    // the string: it, and every PWD value of the string, is cut out of any message the
    // driver returns.
    void Connect(const std::string& connectionString, int loginTimeoutSeconds,
                 const std::string& secret = {});
    bool Connected() const { return connected_; }
    // Harmless when not connected.
    void Disconnect();
    // The server product as the driver names it ("PostgreSQL", "Microsoft SQL Server").
    std::string DbmsName() const;

    // A transaction: from BeginTransaction, every statement waits for Commit; Rollback (also
    // harmless outside one) undoes them. Either ends it and turns automatic commits back on.
    void BeginTransaction();
    void Commit();
    void Rollback();

    // Runs a statement that returns no rows.
    void Execute(const std::string& sql, const std::vector<TParam>& params = {},
                 TEncoding encoding = TEncoding::Win1251);

    // The query timeout of the statements made from now on, in seconds (0: none).
    void SetQueryTimeout(int seconds) { queryTimeout_ = seconds < 0 ? 0 : seconds; }
    int QueryTimeout() const { return queryTimeout_; }

    void* Handle() const { return dbc_; }
    const std::vector<std::u16string>& Secrets() const { return secrets_; }

private:
    void* env_ = nullptr;
    void* dbc_ = nullptr;
    void EndTransaction(bool commit);

    bool connected_ = false;
    bool inTransaction_ = false;
    int queryTimeout_ = kQueryTimeoutSeconds;
    // The texts cut out of messages.
    std::vector<std::u16string> secrets_;
};

class TStatement {
public:
    // The statement's texts are in `encoding`; it waits at most the connection's query
    // timeout for the server.
    explicit TStatement(TConnection& connection, TEncoding encoding = TEncoding::Win1251);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // Prepares and runs `sql` with `params` bound in order to its "?" markers. The
    // parameters must live until the statement has run (they are copied here).
    void Execute(const std::string& sql, const std::vector<TParam>& params = {});
    // Moves to the next row; false at the end of the result.
    bool Fetch();
    int ColumnCount();
    // The name of a column of the result (from 0), as the driver gives it.
    std::string ColumnName(int column);
    // The column (from 0) whose name is `name`, ignoring the case of ASCII letters.
    int ColumnIndex(const std::string& name);
    // The value of a column of the current row, read whole in pieces; nullopt for NULL.
    // Each column is read once, in increasing order, as ODBC requires. `exact`, when given,
    // tells whether the text holds every character the server sent: false when one could
    // not be written in the statement's encoding (FromUtf16).
    std::optional<TBytes> GetBinary(int column);
    std::optional<std::string> GetText(int column, bool* exact = nullptr);

private:
    TConnection& connection_;
    TEncoding encoding_;
    void* stmt_ = nullptr;
    std::vector<TParam> params_;
    std::vector<std::u16string> textParams_;
    std::vector<long> lengths_;
    // Every value of the statement is read through it.
    std::vector<std::uint8_t> piece_;
};

} // namespace mirovar::odbc
