#pragma once
// The database picker: connects to the server's catalog database with the window's
// settings and lists the databases, those in single-user mode marked.

#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/stored/InfobaseSource.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QListWidget;
class QPushButton;

namespace mirovar {

class TSearchSQLBaseForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 276;
    static constexpr int kClientHeight = 237;

    explicit TSearchSQLBaseForm(QWidget* parent = nullptr, TOdbcDrivers drivers = {});
    ~TSearchSQLBaseForm() override;

    // Set by the caller before FillBaseList. Windows-1251.
    void SetPassword(std::string password) { settings_.Password = std::move(password); }
    void SetServer(std::string server) { settings_.Server = std::move(server); }
    void SetUser(std::string user) { settings_.User = std::move(user); }
    void SetTrusted(bool trusted) { settings_.Trusted = trusted; }
    void SetServerKind(TServerKind kind) { settings_.Kind = kind; }
    // Whether the server, user and password are UTF-8 (as the connection group gives them)
    // rather than Windows-1251.
    void SetUtf8(bool utf8) { settings_.Utf8 = utf8; }

    // Connects and fills the list, selecting the first entry; when connecting fails, the
    // message box "Не удалось соединиться с сервером. Проверьте параметры" and the list
    // unchanged. A failing statement passes on.
    void FillBaseList();
    // Connects to the server's catalog database; false when the connection cannot be opened.
    bool ConnectToServer();
    // The databases of the connected server (Windows-1251).
    std::vector<std::string> ListDatabases();
    // The text of the selected entry, marker included; empty when none is selected.
    QString SelectedBase() const;
    void lbServersDblClick();

    // The database name an entry stands for: the entry without " (монопольно)".
    static QString BaseNameOf(const QString& entry);

    // Makes the source the picker connects through from an ODBC connection string;
    // TOdbcSource unless replaced (tests). An empty factory restores it.
    using TSourceFactory =
        std::function<std::unique_ptr<TInfobaseSource>(const std::string& odbcConnectionString)>;
    static void SetSourceFactory(TSourceFactory factory);

    QListWidget* lbServers = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    TConnectionSettings settings_;
    TOdbcDrivers drivers_;
    // The picker's own connection; it closes with the dialog.
    std::unique_ptr<TInfobaseSource> ADOConn;
};

} // namespace mirovar
