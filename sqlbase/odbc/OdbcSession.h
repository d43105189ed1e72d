#pragma once
// A small connection/statement layer over the ODBC driver manager loaded at run time
// (ODBC32.h): RAII handles, every diagnostic record kept, values read whole in pieces,
// parameters bound. Text crosses to the driver as UTF-16 (the drivers' Unicode entry
// points) and is Windows-1251 on this side. No ODBC header is needed to use it.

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

// The driver or the driver manager said no. The message is one readable line made of
// every record: its text, then SQLSTATE and native code in brackets.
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

// A statement parameter, bound by value: text (Windows-1251), bytes, or NULL.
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

    // Connects without a prompt, giving up after `loginTimeoutSeconds`. `secret` is the
    // password inside the string: it is cut out of any message the driver returns.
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
    void Execute(const std::string& sql, const std::vector<TParam>& params = {});

    void* Handle() const { return dbc_; }
    const std::string& Secret() const { return secret_; }

private:
    void* env_ = nullptr;
    void* dbc_ = nullptr;
    void EndTransaction(bool commit);

    bool connected_ = false;
    bool inTransaction_ = false;
    std::string secret_;
};

class TStatement {
public:
    explicit TStatement(TConnection& connection);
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
    // Each column is read once, in increasing order, as ODBC requires.
    std::optional<TBytes> GetBinary(int column);
    std::optional<std::string> GetText(int column);

private:
    TConnection& connection_;
    void* stmt_ = nullptr;
    std::vector<TParam> params_;
    std::vector<std::u16string> textParams_;
    std::vector<long> lengths_;
};

} // namespace mirovar::odbc
