#include "MetaDataTreeForm.h"

#include "widgets/ErrorBox.h"
#include "widgets/QtText.h"
#include "widgets/TreeContextMenu.h"

#include "container/Encoding.h"
#include "container/Errors.h"
#include "container/FileProcessor.h"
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
#include <QPainterPath>
#include <QSaveFile>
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

#include <array>
#include <cmath>
#include <cstdint>

namespace mirovar {

namespace {

constexpr int kIndent = 19;
constexpr int kSplitterWidth = 5;
constexpr int kLogPanelHeight = 129;
constexpr int kBottomPanelHeight = 39;
constexpr int kIconSize = 16;

// A disc with an outline, the ground of most log pictures.
void Disc(QPainter& p, const QColor& fill, const QColor& outline) {
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

void Stroke(QPainter& p, const QPainterPath& path, const QColor& color, qreal width) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Dot(QPainter& p, QPointF centre, qreal radius, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
}

void DrawQuestion(QPainter& p) {
    const QColor yellow(0xFF, 0xD0, 0x1A), edge(0x7A, 0x5C, 0x00);
    QPainterPath hook;
    hook.moveTo(4.8, 5.2);
    hook.cubicTo(4.8, 1.6, 11.2, 1.6, 11.2, 5.2);
    hook.cubicTo(11.2, 7.8, 8.0, 7.8, 8.0, 10.2);
    Stroke(p, hook, edge, 4.2);
    Dot(p, {8.0, 13.4}, 2.1, edge);
    Stroke(p, hook, yellow, 2.2);
    Dot(p, {8.0, 13.4}, 1.1, yellow);
}

void DrawClock(QPainter& p) {
    const QColor hands(0x40, 0x30, 0x00);
    Disc(p, QColor(0xFF, 0xD2, 0x1F), QColor(0x8A, 0x6D, 0x00));
    p.setPen(QPen(hands, 1));
    for (const QLineF& tick :
         {QLineF(8, 3, 8, 4), QLineF(13, 8, 12, 8), QLineF(8, 13, 8, 12), QLineF(3, 8, 4, 8)})
        p.drawLine(tick);
    p.setPen(QPen(hands, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 4.6));
    p.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
    Dot(p, {8, 8}, 0.9, hands);
}

void DrawExclamation(QPainter& p) {
    Disc(p, QColor(0x1E, 0x64, 0xD2), QColor(0x0B, 0x3C, 0x8C));
    QPainterPath bar;
    bar.moveTo(8, 4.4);
    bar.lineTo(8, 8.8);
    Stroke(p, bar, Qt::white, 2.2);
    Dot(p, {8, 11.6}, 1.2, Qt::white);
}

void DrawCross(QPainter& p) {
    Disc(p, QColor(0xD7, 0x26, 0x1E), QColor(0x8C, 0x0F, 0x0A));
    QPainterPath cross;
    cross.moveTo(5.5, 5.5);
    cross.lineTo(10.5, 10.5);
    cross.moveTo(10.5, 5.5);
    cross.lineTo(5.5, 10.5);
    Stroke(p, cross, Qt::white, 2);
}

void DrawBinoculars(QPainter& p) {
    const QColor body(0x3A, 0x3A, 0x3A), glass(0x8E, 0xC8, 0xF0);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2, 3, 4.5, 7), 1, 1);
    p.drawRoundedRect(QRectF(9.5, 3, 4.5, 7), 1, 1);
    p.drawRect(QRectF(6, 5, 4, 2.5));
    for (const qreal x : {4.3, 11.7}) {
        Dot(p, {x, 11.2}, 3.3, body);
        Dot(p, {x, 11.2}, 1.9, glass);
        Dot(p, {x - 0.7, 10.5}, 0.6, Qt::white);
    }
}

QImage DrawMessageImage(int index) {
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0:
        DrawQuestion(p);
        break;
    case 1:
        DrawClock(p);
        break;
    case 2:
        DrawExclamation(p);
        break;
    case 3:
        DrawCross(p);
        break;
    default:
        DrawBinoculars(p);
        break;
    }
    return image;
}

QUrl MessageImageUrl(int index) {
    return QUrl(QStringLiteral("log-icon:%1").arg(index));
}

bool HasPicture(int icon) {
    return icon >= 0 && icon < kMessageImageCount;
}

const char kHex[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint8_t byte) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

void AppendLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        AppendHex(out, static_cast<std::uint8_t>(value >> (8 * i)));
}

// Windows-1251 text as RTF text: the syntax characters escaped, other bytes above ASCII as
// \'xx of the document's code page.
void AppendRtfText(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == '\n') {
            out += "\\line ";
        } else if (byte < 0x20 || byte >= 0x80) {
            out += "\\'";
            out += kHexLower[byte >> 4];
            out += kHexLower[byte & 0x0F];
        } else {
            out += c;
        }
    }
}

void SaveText(const QString& path, const std::string& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit())
        FailW(ToWin1251(QStringLiteral("Не удалось записать файл %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString())));
}

} // namespace

QImage MessageImage(int index) {
    static const std::array<QImage, kMessageImageCount> images = [] {
        std::array<QImage, kMessageImageCount> all;
        for (int i = 0; i < kMessageImageCount; ++i)
            all[static_cast<std::size_t>(i)] = DrawMessageImage(i);
        return all;
    }();
    if (!HasPicture(index)) return {};
    return images[static_cast<std::size_t>(index)];
}

std::string DibPictureGroup(const QImage& image) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    if (!image.isNull()) {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    const auto width = static_cast<std::uint32_t>(flat.width());
    const auto height = static_cast<std::uint32_t>(flat.height());
    const std::uint32_t stride = (width * 3 + 3) & ~3u;

    std::string out = "{\\pict\\dibitmap ";
    out.reserve(out.size() + 2 * (40 + stride * height) + 2);
    AppendLe(out, 40, 4);              // biSize
    AppendLe(out, width, 4);           // biWidth
    AppendLe(out, height, 4);          // biHeight: positive, rows bottom-up
    AppendLe(out, 1, 2);               // biPlanes
    AppendLe(out, 24, 2);              // biBitCount: no colour table
    AppendLe(out, 0, 4);               // biCompression: BI_RGB
    AppendLe(out, stride * height, 4); // biSizeImage
    AppendLe(out, 0, 4);               // biXPelsPerMeter
    AppendLe(out, 0, 4);               // biYPelsPerMeter
    AppendLe(out, 0, 4);               // biClrUsed
    AppendLe(out, 0, 4);               // biClrImportant
    for (int y = flat.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            AppendHex(out, static_cast<std::uint8_t>(qBlue(row[x])));
            AppendHex(out, static_cast<std::uint8_t>(qGreen(row[x])));
            AppendHex(out, static_cast<std::uint8_t>(qRed(row[x])));
        }
        for (std::uint32_t pad = width * 3; pad < stride; ++pad)
            AppendHex(out, 0);
    }
    out += " }";
    return out;
}

std::string BitmapToRtf(const QImage& image) {
    return "{\\rtf1 " + DibPictureGroup(image) + "}";
}

std::string LogToRtf(const std::vector<TLogLine>& lines) {
    std::array<std::string, kMessageImageCount> pictures;
    std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0"
                      "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0\\fs18\n";
    for (const TLogLine& line : lines) {
        if (HasPicture(line.Icon)) {
            std::string& picture = pictures[static_cast<std::size_t>(line.Icon)];
            if (picture.empty()) picture = DibPictureGroup(MessageImage(line.Icon));
            out += picture;
        }
        AppendRtfText(out, line.Text);
        out += "\\par\n";
    }
    out += "}";
    return out;
}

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
    RichEditLog->setTabStopDistance(kIconSize +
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
    Splitter1->addWidget(TV);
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
        // The log ends with what stopped it, not with the step that was under way.
        AddLog({ToWin1251(ExceptionMessage(e)) + " (" +
                    ToWin1251(QDir::toNativeSeparators(fullPath)) + ")",
                true, IconError});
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
        image.setWidth(kIconSize);
        image.setHeight(kIconSize);
        image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cursor.insertImage(image);
    }
    cursor.insertText(FromWin1251(text), QTextCharFormat());
    RichEditLog->setTextCursor(cursor);
    RichEditLog->ensureCursorVisible();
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
    SaveText(path, LogToRtf(logLines_));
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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // This handler runs outside the frame's actions: it shows its own errors.
    RunGuarded([&] { SaveLogAsRtf(dialog.selectedFiles().constFirst()); });
}

} // namespace mirovar
