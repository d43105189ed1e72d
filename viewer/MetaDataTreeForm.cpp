#include "MetaDataTreeForm.h"
#include "LogPictures.h"

#include "widgets/ErrorBox.h"
#include "widgets/FreedMemory.h"
#include "widgets/QtText.h"
#include "widgets/SaveToFile.h"
#include "widgets/TreeContextMenu.h"
#include "widgets/TreeSearchBar.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "widgets/DisplayTreeModel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextFrame>
#include <QTime>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace mirovar {

namespace {

constexpr int kIndent = 19;
constexpr int kSplitterWidth = 5;
constexpr int kLogPanelHeight = 129;
constexpr int kBottomPanelHeight = 39;

} // namespace

TfrmMetaDataTree::TfrmMetaDataTree(QWidget* parent) : TfrmCustomMDIChild(parent) {
    setObjectName(QStringLiteral("frmMetaDataTree"));
    setWindowTitle(QStringLiteral("Метаданные"));

    TMetaDataTreeFlow::TEvents events;
    events.Log = [this](const TLogEntry& entry) { AddLog(entry); };
    events.StatusText = [](const std::string& text) { SetStatusText(FromWin1251(text)); };
    events.WriteListing = [this](const std::string& listing) { WriteListing(listing); };
    flow_ = std::make_unique<TMetaDataTreeFlow>(std::move(events));

    model_ = new TDisplayTreeModel(this);
    TV = new QTreeView;
    TV->setObjectName(QStringLiteral("TV"));
    TV->setHeaderHidden(true);
    TV->setIndentation(kIndent);
    // Lets the view lay out a level of 100 000 rows without measuring each.
    TV->setUniformRowHeights(true);
    TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TV->setModel(model_);
    InstallTreeContextMenu(TV, model_);

    RichEditLog = new QTextEdit;
    RichEditLog->setObjectName(QStringLiteral("RichEditLog"));
    RichEditLog->setReadOnly(true);
    RichEditLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEditLog->setLineWrapMode(QTextEdit::NoWrap);
    RichEditLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEditLog, &QWidget::customContextMenuRequested, this,
            &TfrmMetaDataTree::RichEditLogContextMenu);
    // One tab stop past the picture and the time stamp, so the texts after it line up.
    const QFontMetricsF metrics(RichEditLog->font());
    RichEditLog->setTabStopDistance(kLogIconSize +
                                    metrics.horizontalAdvance(QStringLiteral(" 00:00:00.000  ")));
    for (int i = 0; i < kMessageImageCount; ++i)
        RichEditLog->document()->addResource(QTextDocument::ImageResource, MessageImageUrl(i),
                                             MessageImage(i));

    Panel2 = new QFrame;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setFixedHeight(kBottomPanelHeight);
    // Off as the window opens, so that its tree is the one it has always been.
    cbAllSections = new QCheckBox(QString::fromUtf8("Все разделы"), Panel2);
    cbAllSections->setObjectName(QStringLiteral("cbAllSections"));
    cbAllSections->setToolTip(QString::fromUtf8(
        "Показать все разделы конфигурации: справочники, регистры, планы и остальные"));
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addWidget(cbAllSections);
    bottom->addStretch(1);
    connect(cbAllSections, &QCheckBox::toggled, this,
            [this](bool all) { RunGuarded([&] { ShowAllSections(all); }); });

    Panel1 = new QFrame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(RichEditLog);
    panelLayout->addWidget(Panel2);

    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    QWidget* tree = TTreeSearchBar::Wrap(TV, this, &SearchBar);
    SearchBar->SetDisplayModel(model_);
    Splitter1->addWidget(tree);
    Splitter1->addWidget(Panel1);
    // Until the window is first shown the log keeps its height; see showEvent.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({kDefaultHeight - kLogPanelHeight - kSplitterWidth, kLogPanelHeight});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
    TV->setFocus();
}

TfrmMetaDataTree::~TfrmMetaDataTree() {
    // The view lets go of the nodes before the flow releases them.
    model_->SetRoot(nullptr);
}

QString TfrmMetaDataTree::ListingPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/listing.txt");
}

void TfrmMetaDataTree::OpenConfigFile(const QString& path) {
    // A second flow started from the first one's pending events would pull its tree away.
    if (running_) Fail("Окно уже читает файл конфигурации");
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    setWindowTitle(fullPath);

    // From here on the flow only adds nodes, so the view may read the tree whenever the log
    // lets events run; the nodes of an earlier run go while the view is detached.
    model_->SetRoot(nullptr);
    flow_->Tree().Clear();

    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto finish = [this] {
        QApplication::restoreOverrideCursor();
        running_ = false;
        ShowTree();
        // What the run and the tree before it freed.
        ReturnFreedMemory();
        if (closeRequested_) {
            closeRequested_ = false;
            if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
                sub->close();
            else
                close();
        }
    };
    flow_->SetAllSections(cbAllSections->isChecked());
    try {
        flow_->OpenConfigFile(QFile::encodeName(fullPath).toStdString());
    } catch (const std::exception& e) {
        // The log ends with what stopped it, not with the step that was under way, and with
        // what the file seems to be, where the error says.
        const auto* own = dynamic_cast<const EMirovarError*>(&e);
        const bool hinted = own && !own->Hint().empty();
        AddLog({(hinted ? std::string(own->what()) : ToWin1251(ExceptionMessage(e))) + " (" +
                    ToWin1251(QDir::toNativeSeparators(fullPath)) + ")",
                true, IconError});
        if (hinted) AddLog({own->Hint(), false, IconInfo});
        finish();
        throw;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TfrmMetaDataTree::ShowAllSections(bool all) {
    if (running_) return; // read at the end of the run
    model_->SetRoot(nullptr);
    flow_->SetAllSections(all);
    ShowTree();
    ReturnFreedMemory();
}

void TfrmMetaDataTree::ShowTree() {
    model_->SetRoot(&flow_->Tree());
    TV->expand(model_->index(0, 0));
}

void TfrmMetaDataTree::showEvent(QShowEvent* event) {
    TfrmCustomMDIChild::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // Laid out at its first size, the window shares later resizes between the two panes,
    // most of it to the tree, so that a small window still shows more than a few rows.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Splitter1->setStretchFactor(0, 3);
            Splitter1->setStretchFactor(1, 1);
        },
        Qt::QueuedConnection);
}

void TfrmMetaDataTree::closeEvent(QCloseEvent* event) {
    // The flow runs below this call on the stack: the window must outlive it.
    if (running_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    TfrmCustomMDIChild::closeEvent(event);
}

void TfrmMetaDataTree::AddLog(const TLogEntry& entry) {
    const bool picture = HasPicture(entry.Icon);
    std::string text = picture ? " " : "";
    if (entry.WithTime)
        text += QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toStdString() + '\t';
    text += entry.Text;
    logLines_.push_back({picture ? entry.Icon : static_cast<int>(IconNone), text});

    QTextCursor cursor(RichEditLog->document());
    cursor.movePosition(QTextCursor::End);
    if (logLines_.size() > 1) cursor.insertBlock();
    if (picture) {
        QTextImageFormat image;
        image.setName(MessageImageUrl(entry.Icon).toString());
        image.setWidth(kLogIconSize);
        image.setHeight(kLogIconSize);
        image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cursor.insertImage(image);
    }
    cursor.insertText(FromWin1251(text), QTextCharFormat());
    RichEditLog->setTextCursor(cursor);
    RichEditLog->ensureCursorVisible();
    // The cursor stands at the end of a long line: keep the lines' starts, times and icons in view.
    RichEditLog->horizontalScrollBar()->setValue(0);
    AlignLogTop();

    if (running_) model_->SetRoot(&flow_->Tree());
    QCoreApplication::processEvents();
}

void TfrmMetaDataTree::AlignLogTop() {
    // Scrolled to its end, the log would show its top line cut in half: it scrolls on to the
    // next whole line instead, the room below the last line taking up the difference.
    QScrollBar* bar = RichEditLog->verticalScrollBar();
    const QTextBlock top = RichEditLog->cursorForPosition(QPoint(0, 0)).block();
    if (!top.isValid()) return;
    QAbstractTextDocumentLayout* layout = RichEditLog->document()->documentLayout();
    const QRectF rect = layout->blockBoundingRect(top);
    if (rect.top() >= bar->value()) return;
    const QTextBlock next = top.next();
    if (!next.isValid()) return;
    const int target = static_cast<int>(std::ceil(layout->blockBoundingRect(next).top()));
    if (target > bar->maximum()) {
        QTextFrameFormat root = RichEditLog->document()->rootFrame()->frameFormat();
        root.setBottomMargin(root.bottomMargin() + (target - bar->maximum()));
        RichEditLog->document()->rootFrame()->setFrameFormat(root);
    }
    bar->setValue(target);
}

void TfrmMetaDataTree::WriteListing(const std::string& listing) {
    const QString path = ListingPath();
    if (path.isEmpty()) Fail("Не найдена папка данных пользователя для списка элементов");
    // The core's private write: a folder of the user's alone, no link followed, a 0600 file.
    const QFileInfo info(path);
    WritePrivateFile(
        QFile::encodeName(info.absolutePath()).toStdString(),
        QFile::encodeName(info.fileName()).toStdString(),
        ByteSpan(reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()));
    AddLog({Utf8ToWin1251("Список элементов записан в файл: ") +
                ToWin1251(QDir::toNativeSeparators(path)),
            false, IconInfo});
}

void TfrmMetaDataTree::SaveLogAsRtf(const QString& path) const {
    WriteChosenFile(path, LogToRtf(logLines_));
}

void TfrmMetaDataTree::RichEditLogContextMenu(const QPoint& pos) {
    const std::unique_ptr<QMenu> menu(RichEditLog->createStandardContextMenu());
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Сохранить как RTF..."));
    save->setEnabled(!logLines_.empty());
    if (menu->exec(RichEditLog->viewport()->mapToGlobal(pos)) != save) return;

    QFileDialog dialog(this, QStringLiteral("Сохранение журнала"), QString(),
                       QStringLiteral("Документы RTF (*.rtf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    SaveToChosenFile(dialog, [this](const QString&) { return LogToRtf(logLines_); });
}

} // namespace mirovar
