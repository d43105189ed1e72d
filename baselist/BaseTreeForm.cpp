/*
 * Shows the infobase list as a tree with the selected infobase's details below it, and opens an
 * SQL window for that infobase. The constructor builds the widgets and then calls LoadBaseList,
 * which reads a list into list_ and makes tree items that carry a group number and an index into
 * it. RecordOf turns an item back into its record by those two, and the details, the web check and
 * the opening go through it, so list_ and the tree have to be replaced together. With no list
 * found, a panel naming the places looked in stands where the tree would.
 */
#include "baselist/BaseTreeForm.h"

#include "widgets/AppIcons.h"
#include "widgets/ErrorBox.h"
#include "widgets/QtText.h"
#include "widgets/TreeContextMenu.h"
#include "widgets/TreeSearchBar.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirovar {

namespace {

constexpr int kIndent = 19;
constexpr int kPanelHeight = 92;
// Where a node's record lies: the group (0 server, 1 file, 2 web) and the index in it.
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;

// One presenter for all windows. The local static is built on first use, so it can be set before a
// window exists.
TfDBtree::TWarningPresenter& WarningPresenter() {
    static TfDBtree::TWarningPresenter presenter;
    return presenter;
}

QString OpenListDialog(QWidget* parent) {
    return QFileDialog::getOpenFileName(
        parent, QString::fromUtf8("Открытие списка информационных баз"), QDir::homePath(),
        QString::fromUtf8("Списки ИБ (*.lst *.v8i);;Все файлы (*)"));
}

} // namespace

void TfDBtree::SetWarningPresenter(TWarningPresenter presenter) {
    WarningPresenter() = std::move(presenter);
}

TfDBtree::TfDBtree(const QString& path, QWidget* parent)
    : TfrmCustomMDIChild(parent), openDialog_(OpenListDialog) {
    setObjectName(QStringLiteral("fDBtree"));
    setWindowTitle(QString::fromUtf8("Список конфигураций"));
    setWindowIcon(FramePicture(PicClipboard));
    resize(kWidth, kDefaultHeight);

    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(kIndent);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setBackgroundRole(QPalette::Button);
    TreeView1->viewport()->setBackgroundRole(QPalette::Button);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this] { RunGuarded([&] { TreeView1Change(); }); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { RunGuarded([&] { TreeView1DblClick(item); }); });
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { RunGuarded([&] { TreeView1ContextMenu(pos); }); });
    // The window sees the keys before the tree does.
    TreeView1->installEventFilter(this);

    Panel1 = new QFrame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setFixedHeight(kPanelHeight);
    cbFillEdits = new QCheckBox(QString::fromUtf8("Заполнить поля SQL сервера и базы"));
    cbFillEdits->setObjectName(QStringLiteral("cbFillEdits"));
    cbFillEdits->setChecked(true);
    LBaseID = new QLabel;
    LBaseID->setObjectName(QStringLiteral("LBaseID"));
    LBaseID->setWordWrap(true);
    LBaseID->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LBaseInfo = new QLabel;
    LBaseInfo->setObjectName(QStringLiteral("LBaseInfo"));
    LBaseInfo->setWordWrap(true);
    LBaseInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LBaseInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Which list is on screen: it may be one of several places.
    LListPath = new QLabel;
    LListPath->setObjectName(QStringLiteral("LListPath"));
    LListPath->setForegroundRole(QPalette::PlaceholderText);
    LListPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(4, 2, 4, 2);
    panel->setSpacing(1);
    panel->addWidget(cbFillEdits);
    panel->addWidget(LBaseID);
    panel->addWidget(LBaseInfo, 1);
    panel->addWidget(LListPath);

    // In place of the tree while no list is found: where it was looked for, and a way to
    // name one.
    NoListPanel = new QWidget;
    NoListPanel->setObjectName(QStringLiteral("NoListPanel"));
    LNoList = new QLabel;
    LNoList->setObjectName(QStringLiteral("LNoList"));
    LNoList->setWordWrap(true);
    LNoList->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LNoList->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnOpenList = new QPushButton(QString::fromUtf8("Открыть список..."));
    btnOpenList->setObjectName(QStringLiteral("btnOpenList"));
    connect(btnOpenList, &QPushButton::clicked, this,
            [this] { RunGuarded([&] { OpenOtherList(); }); });
    auto* noList = new QVBoxLayout(NoListPanel);
    noList->setContentsMargins(8, 8, 8, 8);
    noList->addWidget(LNoList);
    noList->addWidget(btnOpenList, 0, Qt::AlignLeft);
    noList->addStretch(1);
    NoListPanel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    SearchBar = new TTreeSearchBar(TreeView1, this);
    layout->addWidget(SearchBar);
    // The tree and NoListPanel have the same stretch, and LoadBaseList shows one and hides the
    // other, so each fills the same space in its turn.
    layout->addWidget(TreeView1, 1);
    layout->addWidget(NoListPanel, 1);
    layout->addWidget(Panel1);
    InstallContextMenuKeys(TreeView1);

    // Last, because loading writes to the tree, the labels and the panel made above. It may also
    // raise the missing-list warning, so a test has to set its presenter before it constructs the
    // window.
    RunGuarded([&] { LoadBaseList(path); });
}

void TfDBtree::LoadBaseList(const QString& path) {
    // The items go first, as their numbers refer to records in list_. The labels are cleared by
    // hand so that details from the old list can't stay beside a new one.
    TreeView1->clear();
    LBaseID->clear();
    LBaseInfo->clear();
    list_ = {};
    listPath_ = path.isEmpty()
                    ? QString::fromStdString(FindBaseListFile(TBaseListEnvironment::FromProcess()))
                    : path;
    LListPath->setText(QDir::toNativeSeparators(listPath_));
    LListPath->setToolTip(LListPath->text());
    const bool found = !listPath_.isEmpty();
    TreeView1->setVisible(found);
    NoListPanel->setVisible(!found);
    if (!found) {
        const QString warning = QString::fromUtf8("Не обнаружены ИБ 1С v8.0");
        if (WarningPresenter())
            WarningPresenter()(warning);
        else
            QMessageBox::warning(this, QString::fromUtf8(kApplicationTitle), warning);
        ShowWhereLooked();
        return;
    }
    auto* top = new QTreeWidgetItem(TreeView1, {QString::fromUtf8(kBaseListTop)});
    // Both groups are made before the reading and stay, empty, when it throws; the status text at
    // the end isn't reached then. The third entry stays null unless the list has web infobases.
    QTreeWidgetItem* groups[] = {new QTreeWidgetItem(top, {QString::fromUtf8(kServerGroup)}),
                                 new QTreeWidgetItem(top, {QString::fromUtf8(kFileGroup)}),
                                 nullptr};
    list_ = ReadBaseList(listPath_.toStdString());
    // Web infobases are an addition of later versions: their group only where there are some.
    if (!list_.Web.empty()) groups[2] = new QTreeWidgetItem(top, {QString::fromUtf8(kWebGroup)});
    // The position in this array is stored in the items as their group, so its order must match
    // the numbers in RecordOf and IsWeb.
    const std::vector<TBaseInfo>* records[] = {&list_.Server, &list_.File, &list_.Web};
    for (int g = 0; g < 3; ++g) {
        if (!groups[g]) continue;
        // The last node of each depth so far: where the next row one level deeper goes.
        std::vector<QTreeWidgetItem*> parents{groups[g]};
        for (const TBaseListRow& row : BaseGroupRows(*records[g])) {
            const auto depth = static_cast<std::size_t>(row.Depth);
            // Cuts the stack back to the ancestors of this row. After a folder at depth 0 the
            // stack holds the group and that folder; a row at depth 1 keeps both and goes under
            // the folder, while a row at depth 0 keeps the group alone.
            parents.resize(depth + 1);
            auto* item = new QTreeWidgetItem(parents[depth], {FromWin1251(row.Text)});
            if (row.Record >= 0) {
                item->setData(0, kGroupRole, g);
                item->setData(0, kIndexRole, row.Record);
            } else {
                item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
            }
            parents.push_back(item);
        }
    }
    top->setExpanded(true);
    SetStatusText(QString::fromUtf8("Список ИБ: ") + LListPath->text());
}

void TfDBtree::ShowWhereLooked() {
    QString text = QString::fromUtf8("Список информационных баз не найден. Он ищется здесь, "
                                     "по порядку:");
    // The same candidates FindBaseListFile goes through, worked out anew from the environment, so
    // the text can't drift from the search.
    const std::vector<std::string> places = BaseListCandidates(TBaseListEnvironment::FromProcess());
    for (const std::string& place : places)
        text += QStringLiteral("\n") + QDir::toNativeSeparators(QString::fromStdString(place));
    if (places.empty()) text += QString::fromUtf8("\nнигде: не заданы ни HOME, ни USERPROFILE");
    text += QString::fromUtf8("\n\nСписок из другого места открывает кнопка ниже.");
    LNoList->setText(text);
}

// The pointer goes into list_ and is good until the next LoadBaseList, which replaces the records.
const TBaseInfo* TfDBtree::RecordOf(const QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    const QVariant group = item->data(0, kGroupRole);
    // data() gives an invalid QVariant for a role that was not set, as on the top, group and
    // folder items. Without this test toInt() would turn it into 0, and they would pass for the
    // first server infobase.
    if (!group.isValid()) return nullptr;
    const int g = group.toInt();
    const std::vector<TBaseInfo>& records = g == 0 ? list_.Server : g == 1 ? list_.File : list_.Web;
    const auto index = static_cast<std::size_t>(item->data(0, kIndexRole).toInt());
    return index < records.size() ? &records[index] : nullptr;
}

void TfDBtree::TreeView1Change() {
    const TBaseInfo* record = RecordOf(TreeView1->currentItem());
    if (!record) {
        LBaseInfo->clear();
        LBaseID->clear();
        return;
    }
    // IsServer alone doesn't tell a web infobase from a file one, so the item's group number
    // decides between those two.
    LBaseInfo->setText(record->IsServer
                           ? QString::fromUtf8("Сервер: ") + FromWin1251(record->Server) +
                                 QString::fromUtf8("  База: ") + FromWin1251(record->Location)
                       : IsWeb(TreeView1->currentItem())
                           ? QString::fromUtf8("Веб-сервер: ") + FromWin1251(record->Location)
                           : FromWin1251(record->Location));
    LBaseID->setText(FromWin1251(record->ID));
}

// Works from the current item, whoever calls. Null can mean no selection, a group or folder, or a
// web infobase, and the last of these is also explained in the status text.
TfrmCustomMDIChild* TfDBtree::OpenSQLWindow() {
    QTreeWidgetItem* item = TreeView1->currentItem();
    const TBaseInfo* record = RecordOf(item);
    if (!record) return nullptr;
    // Neither a server's tables nor a file are at hand behind a web server.
    if (IsWeb(item)) {
        SetStatusText(QString::fromUtf8("ИБ на веб-сервере не читается: нет ни SQL сервера, "
                                        "ни файла базы"));
        return nullptr;
    }
    return OpenInfobase(*record, cbFillEdits->isChecked());
}

bool TfDBtree::IsWeb(const QTreeWidgetItem* item) const {
    // RecordOf comes first: it rejects a null item before item is used, and items without a group.
    return RecordOf(item) && item->data(0, kGroupRole).toInt() == 2;
}

void TfDBtree::TreeView1DblClick(QTreeWidgetItem* item) {
    // OpenSQLWindow goes by the current item, so a double-click reported for another one is
    // ignored instead of opening the wrong infobase.
    if (item == TreeView1->currentItem()) OpenSQLWindow();
}

void TfDBtree::OpenOtherList() {
    const QString path = openDialog_ ? openDialog_(this) : QString();
    // An empty path is a cancelled dialog. Passing it on would start the default search and throw
    // away the list on screen.
    if (!path.isEmpty()) LoadBaseList(path);
}

void TfDBtree::TreeView1ContextMenu(const QPoint& pos) {
    QMenu menu(this);
    QAction* open = menu.addAction(QString::fromUtf8("Открыть список..."));
    // The position comes in viewport coordinates, as a scroll area reports them. exec blocks, and
    // gives null when the menu is dismissed, which differs from `open`.
    if (menu.exec(TreeView1->viewport()->mapToGlobal(pos)) == open) OpenOtherList();
}

bool TfDBtree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeView1 && event->type() == QEvent::KeyPress) {
        // The cast holds for key events, which is why the type is tested first.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter opens as a double-click does, and goes on to the tree as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) RunGuarded([&] { OpenSQLWindow(); });
    }
    return TfrmCustomMDIChild::eventFilter(watched, event);
}

} // namespace mirovar
