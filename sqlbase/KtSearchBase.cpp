/*
 * Opens a connection of its own from the settings the caller has put in and lists the server's
 * databases for the user to pick one. FillBaseList drives it: ConnectToServer replaces the held
 * source, ListDatabases queries it, and the shared picker helpers show the entries. The setters
 * must come first, as the settings are read at the moment of connecting.
 */
#include "sqlbase/KtSearchBase.h"

#include "sqlbase/KtSearchServer.h"
#include "sqlbase/SQLBaseForm.h"
#include "sqlbase/stored/OdbcSource.h"

#include <QListWidget>

namespace mirovar {

namespace {

// One factory shared by all pickers of the process, created on first use and so independent of the
// order of static initialization. While it is empty, MakeSource falls back to TOdbcSource.
TSearchSQLBaseForm::TSourceFactory& SourceFactory() {
    static TSearchSQLBaseForm::TSourceFactory factory;
    return factory;
}

std::unique_ptr<TInfobaseSource> MakeSource(const std::string& odbc) {
    if (SourceFactory()) return SourceFactory()(odbc);
    return std::make_unique<TOdbcSource>(odbc);
}

} // namespace

TSearchSQLBaseForm::TSearchSQLBaseForm(QWidget* parent, TOdbcDrivers drivers)
    : QDialog(parent), drivers_(std::move(drivers)) {
    setObjectName(QStringLiteral("SearchSQLBaseForm"));
    setWindowTitle(QStringLiteral("Выбор SQL базы"));
    LayOutPicker(*this, lbServers, Panel1, btnOk, btnCancel, kClientWidth, kClientHeight);
    connect(lbServers, &QListWidget::itemDoubleClicked, this,
            &TSearchSQLBaseForm::lbServersDblClick);
}

TSearchSQLBaseForm::~TSearchSQLBaseForm() = default;

void TSearchSQLBaseForm::SetSourceFactory(TSourceFactory factory) {
    SourceFactory() = std::move(factory);
}

// EConnectFailed becomes false; other exceptions reach the caller. After a failure ADOConn still
// holds the source that did not connect, so the result has to be checked before ListDatabases, as
// FillBaseList does.
bool TSearchSQLBaseForm::ConnectToServer() {
    // Releasing the source of an earlier call closes its connection.
    ADOConn.reset();
    const TConnectionSettings catalog = ServerCatalogSettings(settings_);
    ADOConn = MakeSource(
        ToOdbcConnectionString(BuildConnectionString(catalog, drivers_), catalog, drivers_));
    try {
        ADOConn->Connect();
    } catch (const EConnectFailed&) {
        return false;
    }
    return true;
}

std::vector<std::string> TSearchSQLBaseForm::ListDatabases() {
    if (!ADOConn) return {};
    return ADOConn->ListDatabases();
}

void TSearchSQLBaseForm::FillBaseList() {
    if (!ConnectToServer()) {
        // The picker is not shown yet: the box stands over the window that opens it.
        ShowMessageBox(isVisible() || !parentWidget() ? this : parentWidget(),
                       QStringLiteral("Не удалось соединиться с сервером. Проверьте параметры"));
        return;
    }
    FillPickerList(*lbServers, ListDatabases());
}

// The current item can be unselected, for instance after a Ctrl+click on it, hence the second
// test.
QString TSearchSQLBaseForm::SelectedBase() const {
    const QListWidgetItem* item = lbServers->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TSearchSQLBaseForm::lbServersDblClick() {
    accept();
}

// "trade (монопольно)" gives "trade"; an entry without the marker comes back unchanged.
QString TSearchSQLBaseForm::BaseNameOf(const QString& entry) {
    static const QString marker = QStringLiteral(" (монопольно)");
    return entry.endsWith(marker) ? entry.chopped(marker.size()) : entry;
}

} // namespace mirovar
