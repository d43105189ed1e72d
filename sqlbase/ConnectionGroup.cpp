/*
 * Builds a group box for entering a database connection, either by server fields or by a file
 * name, and turns the fields into connection strings. The widgets themselves hold the state:
 * ConnectionSettings reads them afresh on each call, and the string builders and both pickers
 * start from what it returns. Text crosses between Windows-1251 and Qt strings on the way in and
 * leaves as UTF-8. The shown connection string is not refreshed by the other methods here, so
 * BuildConnectionString has to be called after the fields change and before OdbcConnectionString
 * reads the result.
 */
#include "sqlbase/ConnectionGroup.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "sqlbase/FileNameEdit.h"
#include "sqlbase/KtSearchBase.h"
#include "sqlbase/KtSearchServer.h"
#include "sqlbase/odbc/ODBC32.h"
#include "widgets/AppIcons.h"
#include "widgets/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QToolButton>

namespace mirovar {

namespace {

constexpr int kEditWidth = 145;
constexpr int kSmallButtonWidth = 30;

// False for null as well, so callers may pass an optional widget. isVisible is also false while a
// parent is hidden, which keeps focus from being sent to fields of the mode not shown.
bool CanFocus(const QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled() &&
           widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

// The driver choice is taken once, here, and the same value then serves both string builders and
// the base picker. kindLabelName becomes the object name of the server kind's label, so the owner
// decides what that label is found by.
TConnectionGroup::TConnectionGroup(QWidget* parent, const char* kindLabelName)
    : QGroupBox(QStringLiteral("Настройки соединения"), parent), drivers_(InstalledDriverChoice()) {
    setObjectName(QStringLiteral("GroupBox1"));
    // The buddy must exist already, which is why each edit below is created before its label.
    const auto label = [this](const char* name, const QString& caption, QWidget* buddy) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setBuddy(buddy);
        return l;
    };
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(kEditWidth);
        return e;
    };
    const auto pickerButton = [this](const char* name, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(BrowseIcon());
        b->setToolTip(hint);
        b->setFixedWidth(kSmallButtonWidth);
        return b;
    };

    EditServer = edit("EditServer");
    Label1 = label("Label1", QStringLiteral("Имя сервера:"), EditServer);
    btnSelectServer = pickerButton("btnSelectServer", QStringLiteral("Выбор SQL сервера"));
    EditBaseName = edit("EditBaseName");
    Label2 = label("Label2", QStringLiteral("Имя SQL базы:"), EditBaseName);
    btnSelectBase = pickerButton("btnSelectBase", QStringLiteral("Выбор SQL базы"));
    EditSQLuser = edit("EditSQLuser");
    Label3 = label("Label3", QStringLiteral("SQL User:"), EditSQLuser);
    EditPassword = edit("EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*", whatever the style would draw.
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Label4 = label("Label4", QStringLiteral("SQL пароль:"), EditPassword);
    cbUseTrustedConnection =
        new QCheckBox(QStringLiteral("Использовать режим Windows авторизации"), this);
    cbUseTrustedConnection->setObjectName(QStringLiteral("cbUseTrustedConnection"));
    EditConnectionStr = new QLineEdit(this);
    EditConnectionStr->setObjectName(QStringLiteral("EditConnectionStr"));

    // The kind of server, right of the server and database names: the group keeps its rows
    // and its width.
    cmbServerKind = new QComboBox(this);
    cmbServerKind->setObjectName(QStringLiteral("cmbServerKind"));
    // The order is relied on elsewhere: index 1 means PostgreSQL and any other index SQL Server.
    // The items go in before the signal is connected, so the change of index from -1 to 0 does not
    // run UpdateTrustedBox.
    cmbServerKind->addItems({QStringLiteral("Microsoft SQL Server"), QStringLiteral("PostgreSQL")});
    LabelKind = label(kindLabelName, QStringLiteral("Тип сервера:"), cmbServerKind);

    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(8, 4, 8, 6);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(4);
    grid_->addWidget(Label1, 0, 0);
    grid_->addWidget(EditServer, 0, 1);
    grid_->addWidget(btnSelectServer, 0, 2);
    grid_->addWidget(LabelKind, 0, 4, Qt::AlignLeft | Qt::AlignBottom);
    grid_->addWidget(cmbServerKind, 1, 4);
    grid_->addWidget(Label2, 1, 0);
    grid_->addWidget(EditBaseName, 1, 1);
    grid_->addWidget(btnSelectBase, 1, 2);
    grid_->addWidget(Label3, 2, 0);
    grid_->addWidget(EditSQLuser, 2, 1);
    grid_->addWidget(Label4, 3, 0);
    grid_->addWidget(EditPassword, 3, 1);
    grid_->addWidget(cbUseTrustedConnection, 4, 0, 1, 5);
    grid_->addWidget(EditConnectionStr, 5, 0, 1, 5);
    // Column 3 holds no widget of its own and takes the spare width, so the server kind in column
    // 4 moves to the right edge while the fixed-width edits stay beside their buttons.
    grid_->setColumnStretch(3, 1);

    // Shares the first row with the server's name: only one of them shows.
    EditFileName = new TFileNameEdit(this);
    EditFileName->setObjectName(QStringLiteral("EditFileName"));
    EditFileName->SetDialogTitle(QStringLiteral("Файл информационной базы"));
    EditFileName->SetFilters({{QStringLiteral("Информационные базы"), QStringLiteral("*.1CD")}});
    LabelFile = label("LabelFile", QStringLiteral("Файл ИБ:"), EditFileName);
    grid_->addWidget(LabelFile, 0, 0);
    // Spans columns 1 to 4, the place of the server edit, its button and the kind's label, which
    // SetFileMode hides when this shows.
    grid_->addWidget(EditFileName, 0, 1, 1, 4);
    LabelFile->hide();
    EditFileName->hide();

    // Windows authentication is SQL Server's; before the window's own handler rebuilds the
    // string, so that it sees the box as the kind leaves it.
    connect(cmbServerKind, &QComboBox::currentIndexChanged, this, [this] { UpdateTrustedBox(); });
}

// Keeps the rule that the box is never left checked for PostgreSQL. The check is not remembered:
// going to PostgreSQL and back leaves the box enabled but clear.
void TConnectionGroup::UpdateTrustedBox() {
    const bool sqlServer = cmbServerKind->currentIndex() != 1;
    if (!sqlServer && cbUseTrustedConnection->isChecked()) {
        // Clearing the box would otherwise emit its signals in the middle of the kind's change,
        // and a handler listening to both would run twice for one choice.
        const QSignalBlocker quiet(cbUseTrustedConnection);
        cbUseTrustedConnection->setChecked(false);
    }
    cbUseTrustedConnection->setEnabled(sqlServer);
}

// Changes visibility only: the texts of the hidden fields stay and come back when the mode is
// switched again.
void TConnectionGroup::SetFileMode(bool file) {
    fileMode_ = file;
    for (QWidget* w : std::initializer_list<QWidget*>{
             Label1, EditServer, btnSelectServer, LabelKind, cmbServerKind, Label2, EditBaseName,
             btnSelectBase, Label3, EditSQLuser, Label4, EditPassword, cbUseTrustedConnection,
             EditConnectionStr})
        w->setVisible(!file);
    LabelFile->setVisible(file);
    EditFileName->setVisible(file);
}

void TConnectionGroup::SetConnectionSettings(const TConnectionSettings& settings) {
    // The kind goes first: if the index changes, UpdateTrustedBox enables or disables the box for
    // the new kind before its check is set at the end.
    cmbServerKind->setCurrentIndex(settings.Kind == TServerKind::PostgreSQL ? 1 : 0);
    // The settings say by their Utf8 flag how their texts are encoded; reading them all one way
    // would garble names outside ASCII.
    const auto shown = [&](const std::string& text) {
        return settings.Utf8 ? QString::fromStdString(text) : FromWin1251(text);
    };
    EditServer->setText(shown(settings.Server));
    EditBaseName->setText(shown(settings.Database));
    EditSQLuser->setText(shown(settings.User));
    EditPassword->setText(shown(settings.Password));
    cbUseTrustedConnection->setChecked(settings.Trusted && settings.Kind == TServerKind::MSSQL);
}

TConnectionSettings TConnectionGroup::ConnectionSettings() const {
    TConnectionSettings settings;
    settings.Kind =
        cmbServerKind->currentIndex() == 1 ? TServerKind::PostgreSQL : TServerKind::MSSQL;
    // As typed, in UTF-8: a name or password outside Windows-1251 reaches the driver whole.
    settings.Utf8 = true;
    settings.Server = EditServer->text().toStdString();
    settings.Database = EditBaseName->text().toStdString();
    settings.User = EditSQLuser->text().toStdString();
    settings.Password = EditPassword->text().toStdString();
    // The kind is tested again here, so the result does not depend on UpdateTrustedBox having
    // cleared the box.
    settings.Trusted = cbUseTrustedConnection->isChecked() && settings.Kind == TServerKind::MSSQL;
    return settings;
}

// Replaces whatever the edit holds, changes typed by hand included. The call inside needs its
// namespace, since this method's own name hides the free function.
void TConnectionGroup::BuildConnectionString() {
    EditConnectionStr->setText(
        QString::fromStdString(mirovar::BuildConnectionString(ConnectionSettings(), drivers_)));
    // The beginning says what the text is; the view would otherwise show its end.
    EditConnectionStr->setCursorPosition(0);
}

// Starts from the text in the edit rather than from a newly built string, so what was typed there
// by hand is passed on, together with the current fields.
std::string TConnectionGroup::OdbcConnectionString() const {
    return ToOdbcConnectionString(EditConnectionStr->text().toStdString(), ConnectionSettings(),
                                  drivers_);
}

// Each choice pairs the line shown in the picker with the server, database and user it fills in.
// Texts are in Windows-1251, as SelectServer expects, hence the conversion of the suffix below. An
// empty database or user means that the field is left alone.
std::vector<TServerChoice> TConnectionGroup::ServerChoices(TServerKind kind) {
    std::vector<TServerChoice> choices;
    if (kind == TServerKind::MSSQL) {
        for (const std::string& server : ServerPickerEntries())
            choices.push_back({server, {server, {}, {}}});
        return choices;
    }
    // PostgreSQL: its data sources, then the services of libpq, which fill what they name.
    for (const std::string& source : PostgreSQLDataSources())
        choices.push_back({source, {source, {}, {}}});
    // A service "acc" is listed as its name with the suffix but fills in its own server, so the
    // listed line must not be used as the server's name.
    for (const TPgService& service : ConfiguredPgServices())
        choices.push_back({service.Name + Utf8ToWin1251(" (служба pg_service.conf)"),
                           {service.Server, service.Database, service.User}});
    return choices;
}

void TConnectionGroup::SelectServer(QWidget* window) {
    const std::vector<TServerChoice> choices = ServerChoices(ConnectionSettings().Kind);
    std::vector<std::string> entries;
    // Entries keep the order of the choices, so that a row in the picker can lead back to its
    // choice.
    for (const TServerChoice& choice : choices)
        entries.push_back(choice.Entry);
    TSearchSQLServerForm picker(entries, window);
    if (picker.exec() != QDialog::Accepted) return;
    const QString selected = picker.SelectedServer();
    // The row is -1 when the list has no current item; the range check below then leaves the
    // choice null.
    const int row = picker.lbServers->currentRow();
    const TServerChoice* choice = row >= 0 && static_cast<std::size_t>(row) < choices.size()
                                      ? &choices[static_cast<std::size_t>(row)]
                                      : nullptr;
    // The row counts only if its entry is also the text selected. Otherwise, say when row 2 is
    // current but the selected text differs from entry 2, the text itself is taken as the server's
    // name, and database and user stay as they are.
    if (!choice || FromWin1251(choice->Entry) != selected) {
        EditServer->setText(selected);
    } else {
        EditServer->setText(FromWin1251(choice->Fill.Server));
        if (!choice->Fill.Database.empty())
            EditBaseName->setText(FromWin1251(choice->Fill.Database));
        if (!choice->Fill.User.empty()) EditSQLuser->setText(FromWin1251(choice->Fill.User));
    }
    if (CanFocus(EditSQLuser)) EditSQLuser->setFocus();
}

void TConnectionGroup::SelectBase(QWidget* window, QWidget* next) {
    // Without Windows authentication both user and password are demanded before the picker is
    // built. For PostgreSQL this is the usual path, as its box is kept clear.
    if (!cbUseTrustedConnection->isChecked()) {
        if (EditSQLuser->text().isEmpty()) Fail("Не задано имя sql пользователя!");
        if (EditPassword->text().isEmpty()) Fail("Не задан пароль sql пользователя!");
    }
    const TConnectionSettings settings = ConnectionSettings();
    TSearchSQLBaseForm picker(window, drivers_);
    picker.SetServer(settings.Server);
    picker.SetUser(settings.User);
    picker.SetPassword(settings.Password);
    picker.SetTrusted(settings.Trusted);
    picker.SetServerKind(settings.Kind);
    // Tells the picker that the server, user and password given above are UTF-8. Like the other
    // settings it has to be in place before FillBaseList.
    picker.SetUtf8(settings.Utf8);
    picker.FillBaseList();
    // Cancelling leaves the base name and the focus untouched.
    if (picker.exec() != QDialog::Accepted) return;
    // With the marker the name would not connect.
    EditBaseName->setText(TSearchSQLBaseForm::BaseNameOf(picker.SelectedBase()));
    if (CanFocus(next)) next->setFocus();
}

} // namespace mirovar
