#pragma once
// The group "Настройки соединения" of the windows that connect to an infobase's server (the
// SQL window, the query translation window): the server, database, login and password
// boxes, the Windows-authentication box, the kind of server, the connection string made
// from them with the password masked, and the two pickers. One copy for both windows; each
// window wires its own change handlers to BuildConnectionString.

#include "sqlbase/odbc/ConnectionString.h"

#include <QGroupBox>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace mirovar {

class TFileNameEdit;

// One entry of the server picker and what choosing it puts into the boxes (Windows-1251);
// an empty part leaves its box as it is, but for the server.
struct TServerChoice {
    std::string Entry;
    struct TFill {
        std::string Server;
        std::string Database;
        std::string User;
    } Fill;
};

class TConnectionGroup : public QGroupBox {
    Q_OBJECT
public:
    // `kindLabelName`: the object name of the label of the kind of server, which the window
    // chooses so as not to clash with its own labels.
    TConnectionGroup(QWidget* parent, const char* kindLabelName);

    // Fills the kind and the boxes, each change rebuilding the connection string as typing
    // would. Windows-1251.
    void SetConnectionSettings(const TConnectionSettings& settings);
    // What the kind and the boxes hold now. Windows-1251.
    TConnectionSettings ConnectionSettings() const;
    const TOdbcDrivers& Drivers() const { return drivers_; }

    // Replaces the text of EditConnectionStr with the one made from the settings.
    void BuildConnectionString();
    // The ODBC connection string of the text in EditConnectionStr, the password restored.
    std::string OdbcConnectionString() const;

    // The server picker over `window`, with the servers of the kind chosen; the chosen
    // server goes into EditServer (a PostgreSQL service fills the database and the user it
    // names as well), the focus to EditSQLuser.
    void SelectServer(QWidget* window);
    // Microsoft SQL Server: ServerPickerEntries(). PostgreSQL: its ODBC data sources, then
    // the services of pg_service.conf.
    static std::vector<TServerChoice> ServerChoices(TServerKind kind);
    // The database picker over `window` (after the checks of an SQL login, which throw); the
    // chosen database goes into EditBaseName, the focus to `next`.
    void SelectBase(QWidget* window, QWidget* next);

    // A file infobase instead of a server: the path of its .1CD with a picker in place of
    // the server's rows, or those rows back. A server's group is as it always was.
    void SetFileMode(bool file);
    bool FileMode() const { return fileMode_; }

    // For the window's own rows below the connection string.
    QGridLayout* Grid() const { return grid_; }
    static constexpr int kFirstFreeRow = 6;

    QLabel* Label1 = nullptr;
    QLineEdit* EditServer = nullptr;
    QToolButton* btnSelectServer = nullptr;
    QLabel* LabelKind = nullptr;
    QComboBox* cmbServerKind = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EditBaseName = nullptr;
    QToolButton* btnSelectBase = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EditSQLuser = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* EditPassword = nullptr;
    QCheckBox* cbUseTrustedConnection = nullptr;
    QLineEdit* EditConnectionStr = nullptr;
    // The file infobase's row, hidden for a server.
    QLabel* LabelFile = nullptr;
    TFileNameEdit* EditFileName = nullptr;

private:
    // Windows authentication offered only for Microsoft SQL Server.
    void UpdateTrustedBox();

    TOdbcDrivers drivers_;
    QGridLayout* grid_ = nullptr;
    bool fileMode_ = false;
};

} // namespace mirovar
