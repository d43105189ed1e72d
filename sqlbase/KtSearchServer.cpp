/*
 * Builds the common look of the two picker dialogs and implements the one for servers.
 * LayOutPicker creates the widgets and wires the buttons to accept and reject, and FillPickerList
 * then loads the entries. The dialog stores no result of its own: after it closes, the caller
 * reads the choice from the list through SelectedServer.
 */
#include "sqlbase/KtSearchServer.h"

#include "sqlbase/odbc/ODBC32.h"
#include "widgets/AppIcons.h"
#include "widgets/QtText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirovar {

namespace {

constexpr int kPanelHeight = 41;

} // namespace

// The pointers are passed by reference so that the new widgets land in the caller's own members,
// while the dialog owns them as their Qt parent. Call it once per dialog and before anything that
// uses the list, since the members are null until then.
void LayOutPicker(QDialog& dialog, QListWidget*& list, QFrame*& panel, QPushButton*& ok,
                  QPushButton*& cancel, int clientWidth, int clientHeight) {
    dialog.setFixedSize(clientWidth, clientHeight);
    dialog.setSizeGripEnabled(false);

    list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lbServers"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);

    panel = new QFrame(&dialog);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setFixedHeight(kPanelHeight);
    ok = new QPushButton(CheckMarkIcon(), QStringLiteral("Применить"), panel);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    cancel = new QPushButton(CancelCrossIcon(), QStringLiteral("Отмена"), panel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(6, 4, 6, 4);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch gives the list all the height the panel leaves: 183 - 41 = 142 pixels in the
    // server picker, 237 - 41 = 196 in the database picker.
    layout->addWidget(list, 1);
    layout->addWidget(panel);

    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

void FillPickerList(QListWidget& list, const std::vector<std::string>& entries) {
    list.clear();
    for (const std::string& entry : entries)
        list.addItem(FromWin1251(entry));
    // In a single-selection list this also selects the row, so confirming at once yields the first
    // entry. An empty list keeps no current item, and the selection getters then return an empty
    // string.
    if (list.count() > 0) list.setCurrentRow(0);
}

// The entries are gathered as an argument of the delegated constructor, before the dialog itself
// exists; an exception thrown there leaves no half-built window.
TSearchSQLServerForm::TSearchSQLServerForm(QWidget* parent)
    : TSearchSQLServerForm(ServerPickerEntries(), parent) {}

TSearchSQLServerForm::TSearchSQLServerForm(const std::vector<std::string>& entries, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SearchSQLServerForm"));
    setWindowTitle(QStringLiteral("Выбор SQL сервера"));
    LayOutPicker(*this, lbServers, Panel1, btnOk, btnCancel, kClientWidth, kClientHeight);
    connect(lbServers, &QListWidget::itemDoubleClicked, this,
            &TSearchSQLServerForm::lbServersDblClick);
    // Has to follow LayOutPicker, which creates the list that is filled here.
    FormCreate(entries);
}

void TSearchSQLServerForm::FormCreate(const std::vector<std::string>& entries) {
    FillPickerList(*lbServers, entries);
}

// Returns an empty string when the current item is missing or has been deselected, so the caller
// can tell that nothing was chosen.
QString TSearchSQLServerForm::SelectedServer() const {
    const QListWidgetItem* item = lbServers->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TSearchSQLServerForm::lbServersDblClick() {
    accept();
}

} // namespace mirovar
