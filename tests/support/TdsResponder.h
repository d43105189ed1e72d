#pragma once
// The scripted Microsoft SQL Server of tools/tds-responder.py, started as a child process
// on a free port of the loopback for the life of one object, so that the SQL road runs
// through the real FreeTDS driver. Plain C++ (no GoogleTest). All text Windows-1251, or
// UTF-8 where the options say so.

#include "sqlbase/odbc/ConnectionString.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace mirovar::test {

struct TTdsResponderOptions {
    std::string Infobase; // the folder form: DIR/config, DIR/params, DIR/tables.json
    std::string Database;
    std::string User = "sa";
    std::string Password = "Secret-1";
    bool Silent = false; // accepts connections and never answers
    bool Utf8 = false;   // the texts above (and those of Settings) are UTF-8
};

class TTdsResponder {
public:
    // Starts the responder and waits until it listens. Fails (EMirovarError) when it cannot
    // be started: no python3, a folder it refuses, a responder that ends at once.
    explicit TTdsResponder(TTdsResponderOptions options);
    // Stops it.
    ~TTdsResponder();
    TTdsResponder(const TTdsResponder&) = delete;
    TTdsResponder& operator=(const TTdsResponder&) = delete;

    // Set by the test command (MIROVAR_REQUIRE_MSSQL=1): tests that need the responder fail
    // rather than skip.
    static bool Required();
    // Why the responder's tests cannot run here (no FreeTDS driver); empty when they can.
    static std::string Unavailable();
    // The responder started with `options`, or null with the reason (UTF-8) in `why`.
    static std::unique_ptr<TTdsResponder> Start(TTdsResponderOptions options, std::string& why);

    int Port() const { return port_; }
    const TTdsResponderOptions& Options() const { return options_; }
    // Settings of the SQL window for `database` (the responder's own when empty), SQL login.
    TConnectionSettings Settings(const std::string& database = {}) const;
    // The ODBC connection string the program makes of Settings, for FreeTDS.
    std::string OdbcConnectionString(const std::string& database = {}) const;

private:
    TTdsResponderOptions options_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace mirovar::test
