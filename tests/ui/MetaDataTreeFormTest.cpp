// The metadata window: its layout, the tree and the log it shows for configurations built in
// code and for broken files, the element listing, the pictures and their RTF form, and a
// close requested while the flow runs.

#include "viewer/MetaDataTreeForm.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/ContainerWriter.h"
#include "container/FileProcessor.h"
#include "tools/configbuilder/ConfigBuilder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTime>
#include <QTreeView>
#include <cstdlib>

#include <functional>

using namespace mirovar;
using namespace mirovar::builder;

namespace {

// Feeds TfrmMetaDataTree with configurations built in memory and compares what it shows with text.
// Helpers write the bytes to a file and turn the tree and the log back into plain strings, with
// time stamps masked so that they compare exactly. OpenConfigFile() does its work before it
// returns, and throws on failure after logging it, which ErrorOf() turns into a string. The tests
// share one temporary folder and the list of status texts; init() clears the list and removes the
// listing folder before each row. Later tests cover a close asked for in mid-flow, the message
// pictures and their RTF form.
QString Utf8(const std::string& win1251) {
    return QString::fromStdString(Win1251ToUtf8(win1251));
}

// The message of the EMirovarError that `action` throws, as Unicode; empty when none.
QString ErrorOf(const std::function<void()>& action) {
    // Exceptions of other types are not caught here and go on to the caller, so they are not
    // mistaken for a reported error.
    try {
        action();
    } catch (const EMirovarError& e) {
        // As the error box shows it: the message, then the line of what to do, if any.
        return e.Hint().empty() ? Utf8(e.what()) : Utf8(e.what()) + "\n" + Utf8(e.Hint().c_str());
    }
    return {};
}

// Writes the bytes under the shared folder and returns the path, or an empty string when the file
// cannot be opened. A file of the same name is overwritten. It is closed on return, so the window
// reads complete data.
QString WriteFileIn(const QTemporaryDir& dir, const QString& name, const TBytes& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
}

// One block of the log: its picture (-1 for none) and its text.
struct TShownLine {
    int icon = -1;
    QString text;
    bool textIsPlain = true; // no picture format on the text after the picture
};

// Reads the log from its QTextDocument, one block per entry, and splits each block into fragments
// of equal format. An empty document still has one block, so the result has at least one line,
// with no picture and no text.
std::vector<TShownLine> ShownLines(const TfrmMetaDataTree& w) {
    const auto* log = w.findChild<QTextEdit*>(QStringLiteral("RichEditLog"));
    std::vector<TShownLine> lines;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        TShownLine line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A picture counts as the icon only at the very start of the block. One found later
            // falls to the else branch and clears textIsPlain.
            if (fragment.charFormat().isImageFormat() && line.text.isEmpty() && line.icon < 0) {
                const QString name = fragment.charFormat().toImageFormat().name();
                // The number of the picture is what follows the first colon of its resource name:
                // a name ending in ":2" gives 2. Text that is no number would give 0, which is
                // also a valid picture.
                line.icon = name.section(':', 1).toInt();
                // The picture takes up one character of the document, which is dropped. Characters
                // after it in the same fragment belong to the message and are kept.
                line.text += fragment.text().mid(1);
            } else {
                // Once false it stays false: a single fragment of text in picture format spoils
                // the whole line.
                line.textIsPlain = line.textIsPlain && !fragment.charFormat().isImageFormat();
                line.text += fragment.text();
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// The log as "icon|text" with every time stamp written as "hh:mm:ss.zzz"; icon 5 for none.
QStringList LogOf(const TfrmMetaDataTree& w) {
    // The tab belongs to the pattern, so a time that is merely part of a message is left alone.
    static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\t"));
    QStringList out;
    for (const TShownLine& line : ShownLines(w)) {
        QString text = line.text;
        text.replace(stamp, QStringLiteral("hh:mm:ss.zzz\t"));
        // Picture 2 followed by " Размер файла: 10" comes out as "2| Размер файла: 10"; the space
        // after the bar is the one that stands after the picture in the log. A line without a
        // picture has no such space.
        out << QString::number(line.icon < 0 ? 5 : line.icon) + '|' + text;
    }
    return out;
}

// Appends the rows under `parent` to `out`, a row before its children, with two spaces for each
// level. A row at depth 2 therefore starts with four spaces. Only column 0 is read.
void DumpRows(const QAbstractItemModel& model, const QModelIndex& parent, int depth, QString& out) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        out += QString(depth * 2, ' ') + index.data().toString() + '\n';
        DumpRows(model, index, depth + 1, out);
    }
}

// Reads the model behind the view, so rows inside closed nodes are listed too. The walk starts
// from the invalid index, which stands for the root above the top row.
QString TreeOf(const TfrmMetaDataTree& w) {
    const auto* tv = w.findChild<QTreeView*>(QStringLiteral("TV"));
    QString out;
    DumpRows(*tv->model(), {}, 0, out);
    return out;
}

// The first log lines of every file that loads: its size, counts and where the listing went.
QStringList OpeningLines(const QString& path) {
    // The expected size and counts come from a reader of the test's own, not from fixed numbers,
    // so they stay right when the builder's output changes. The file has to exist and load, which
    // is why the missing file test builds its line by hand.
    TFileReader reader(QFile::encodeName(path).toStdString());
    reader.Load();
    // All six lines come before the metadata is looked at, so files without usable metadata have
    // them as well.
    return {
        "1| hh:mm:ss.zzz\tОткрытие файла: " + path,
        "2| Размер файла: " + QString::number(reader.Size()),
        "2| Обнаружено параграфов: " + QString::number(reader.Paragraphs().Count()),
        "2| Обнаружено блоков данных: " + QString::number(reader.Paragraphs().ItemCount()),
        "2| Список элементов записан в файл: " + TfrmMetaDataTree::ListingPath(),
        "1| hh:mm:ss.zzz\tПолучение потока метаданных",
    };
}

// Written as LogOf() returns it, with the time masked; the number before the bar is the picture.
const QString kStarted = QStringLiteral("1| hh:mm:ss.zzz\tАнализ метаданных");
const QString kFinished = QStringLiteral("2| hh:mm:ss.zzz\tОбработка завершена");

// One object for each section that the tree shows by default, plus a catalog, which it shows only
// with all sections on. kEveryShownKindTree is the expected tree and has to change together with
// this.
TBytes ConfigWithEveryShownKind() {
    TConfigBuilder b;
    b.Name("Торговля").Synonym("Торговля и склад").Version("2.1");
    // Absent from the expected tree on purpose: allSectionsRebuildsTheTree() relies on the catalog
    // being in the file but hidden at first.
    b.Catalog("Товары");
    // Number(5, 2) must show as length 5 and precision 2. The date constant below has neither row.
    b.Constant("Ставка", TType::Number(5, 2)).Synonym("Ставка, %");
    b.Constant("Начало", TType::Date());
    b.Enum("Цвета", {"Белый", "Черный"});
    // A reference into the builder, which keeps the document: what is added through it ends up in
    // the file made by b.ConfigFile().
    TObject& order = b.Document("Заказ");
    // The braces are there to show that a comment holding them comes back unchanged, although
    // braces also structure the metadata text. A string of 3 shows length 3 and precision 0.
    order.Attribute("Код", TType::String(3)).Comment("код {1}");
    order.TabularPart("Строки").Attribute("Кол", TType::Number(3, 0));
    return b.ConfigFile();
}

// The layout DumpRows() produces: two spaces per level and a newline after each row. Empty
// properties keep their caption, with a space after the colon.
const char* const kEveryShownKindTree = "Метаданные\n"
                                        "  Задача: Торговля\n"
                                        "    Синоним: Торговля и склад\n"
                                        "    Комментарий: \n"
                                        "    Краткая инф.: \n"
                                        "    Подробная инф.: \n"
                                        "    Поставщик: \n"
                                        "    Версия: 2.1\n"
                                        "  Константы\n"
                                        "    Ставка\n"
                                        "      Синоним: Ставка, %\n"
                                        "      Коммент.: \n"
                                        "      Тип: Число\n"
                                        "      Длина: 5\n"
                                        "      Точность: 2\n"
                                        "    Начало\n"
                                        "      Синоним: \n"
                                        "      Коммент.: \n"
                                        "      Тип: Дата\n"
                                        "  Перечисления\n"
                                        "    Цвета\n"
                                        "      Белый\n"
                                        "      Черный\n"
                                        "  Документы\n"
                                        "    Заказ\n"
                                        "      Код\n"
                                        "        Синоним: \n"
                                        "        Коммент.: код {1}\n"
                                        "        Тип: Строка\n"
                                        "        Длина: 3\n"
                                        "        Точность: 0\n"
                                        "      Табличные части\n"
                                        "        Строки\n"
                                        "          Синоним: \n"
                                        "          Коммент.: \n"
                                        "          Реквизиты\n"
                                        "            Кол\n"
                                        "              Синоним: \n"
                                        "              Коммент.: \n"
                                        "              Тип: Число\n"
                                        "              Длина: 3\n"
                                        "              Точность: 0\n";

// A configuration file whose "metadata" element holds `nested`.
TBytes FileWithMetadata(TBytes nested) {
    TContainerWriter file;
    // The element is stored deflated. Stored as it is, it makes reading fail, which the "metadata
    // not deflated" row uses.
    file.Add("metadata", std::move(nested), true);
    return file.Save();
}

// A container with a single element. The data is stored as given unless `deflate` is set, so a
// test can make an element that should be deflated and is not.
TBytes ContainerOf(const char* name, std::string_view data, bool deflate = false) {
    TContainerWriter writer;
    writer.Add(name, data, deflate);
    return writer.Save();
}

// fromRgba() keeps the alpha value. The QColor constructor that takes a QRgb would drop it and
// make transparent pixels look opaque.
QColor PixelAt(const QImage& image, QPoint p) {
    return QColor::fromRgba(image.pixel(p));
}

} // namespace

// Lets a TBytes travel through addColumn() and QFETCH, which store values in a QVariant.
Q_DECLARE_METATYPE(TBytes)

class TMetaDataTreeFormTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void laysOutTreeAboveLog();
    void showsConfigurationTreeAndLog();
    void allSectionsRebuildsTheTree();
    void writesListingToPrivateFolder();
    void stopsOnBrokenFiles_data();
    void stopsOnBrokenFiles();
    void logsMissingElements();
    void failsWhenListingCannotBeWritten();
    void formatsLogLines_data();
    void formatsLogLines();
    void keepsLogEndInView();
    void defersCloseUntilFlowEnds_data();
    void defersCloseUntilFlowEnds();
    void drawsMessageImages_data();
    void drawsMessageImages();
    void writesBitmapAsRtf_data();
    void writesBitmapAsRtf();
    void writesLogAsRtf_data();
    void writesLogAsRtf();
    void savesLogAsRtfFile();

private:
    // One folder for all the tests of the class, so tests that need different files must give them
    // different names.
    QTemporaryDir dir_;
    // Status texts since init(), oldest first; the last one tells whether a flow cleared the text
    // at its end.
    QStringList status_;
};

// Test mode goes on first, so that ListingPath() in the later tests leads to the test location and
// not to the user's own data.
void TMetaDataTreeFormTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir_.isValid());
    // The handler replaces the frame's status line, as no main window exists here. It holds `this`
    // and serves all the tests that follow.
    TfrmCustomMDIChild::SetStatusTextHandler([this](const QString& text) { status_ << text; });
}

void TMetaDataTreeFormTest::init() {
    status_.clear();
    // Each row starts without the listing folder: writesListingToPrivateFolder() depends on that,
    // and nothing left by an earlier row can pass for a new listing.
    QDir(QFileInfo(TfrmMetaDataTree::ListingPath()).absolutePath()).removeRecursively();
}

// Checked after each row, so a wait cursor left behind is reported against the row that left it
// and not against a later one.
void TMetaDataTreeFormTest::cleanup() {
    // Every flow gives the cursor back, however it ended.
    QVERIFY(!QApplication::overrideCursor());
}

void TMetaDataTreeFormTest::laysOutTreeAboveLog() {
    TfrmMetaDataTree w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Метаданные"));
    w.show();
    // The sizes are settled once the window is shown, so nothing is measured before that.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto* tv = w.findChild<QTreeView*>(QStringLiteral("TV"));
    const auto* splitter = w.findChild<QSplitter*>(QStringLiteral("Splitter1"));
    const auto* panel1 = w.findChild<QFrame*>(QStringLiteral("Panel1"));
    const auto* panel2 = w.findChild<QFrame*>(QStringLiteral("Panel2"));
    const auto* log = w.findChild<QTextEdit*>(QStringLiteral("RichEditLog"));
    // Guards the pointers used below: a renamed widget fails here and not through a null pointer.
    QVERIFY(tv && splitter && panel1 && panel2 && log);
    QCOMPARE(tv->indentation(), 19);
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->parentWidget(), panel1);
    QCOMPARE(panel2->parentWidget(), panel1);

    // The log is 129 high as the window opens; later resizes go mostly to the tree, so that
    // a small window keeps more of the tree than of the log.
    QCOMPARE(panel1->height(), 129);
    int treeBefore = tv->height();
    int logBefore = panel1->height();
    // The window is made tall and then small. Each change is measured against the size just before
    // it, so the baselines are renewed in the loop.
    for (const int height : {700, 300}) {
        w.resize(569, height);
        // The new layout is applied through events; without this the old geometry would be
        // measured.
        QCoreApplication::processEvents();
        QCOMPARE(splitter->geometry(), w.rect());
        QCOMPARE(splitter->handleWidth(), 5);
        const int treeChange = tv->height() - treeBefore;
        const int logChange = panel1->height() - logBefore;
        // The product is not negative when both parts change the same way or one stays put. Tree
        // +200 and log +40 pass, as 200 > 40 and the product is positive; tree +250 and log -10
        // fail.
        QVERIFY2(std::abs(treeChange) > std::abs(logChange) && treeChange * logChange >= 0,
                 qPrintable(QString("tree %1, log %2").arg(treeChange).arg(logChange)));
        QVERIFY(tv->height() > panel1->height());
        treeBefore = tv->height();
        logBefore = panel1->height();
        QCOMPARE(panel2->height(), 39);
        // QRect::bottom() is the last row inside, so +1 gives the first row below the tree and +5
        // passes the handle. A tree ending at row 399 puts the log panel at row 405.
        QCOMPARE(tv->geometry().bottom() + 1 + 5, panel1->geometry().top());
        QCOMPARE(panel1->geometry().bottom(), splitter->height() - 1);
        QVERIFY(log->geometry().bottom() < panel2->geometry().top());
        // The button panel touches the inner edge of the frame. With a height of 129 and a frame 1
        // wide, its last row is 127, and 127 + 1 = 128 = 129 - 1.
        QCOMPARE(panel2->geometry().bottom() + panel1->frameWidth(), panel1->height() - 1);
    }
}

void TMetaDataTreeFormTest::allSectionsRebuildsTheTree() {
    const QString path = WriteFileIn(dir_, "all.cf", ConfigWithEveryShownKind());
    TfrmMetaDataTree w;
    w.show();
    auto* all = w.findChild<QCheckBox*>(QStringLiteral("cbAllSections"));
    QVERIFY(all && !all->isChecked());
    w.OpenConfigFile(path);
    const QString shown = TreeOf(w);
    // The file does hold a catalog, so its section is hidden by choice and not for lack of data.
    // The leading spaces and the newline make sure that a whole row is matched.
    QVERIFY(!shown.contains(QString::fromUtf8("  Справочники\n")));
    all->setChecked(true);
    QVERIFY(TreeOf(w).contains(QString::fromUtf8("\n  Справочники\n")));
    // The configuration has no object of this kind, so empty sections appear too once the box is
    // checked.
    QVERIFY(TreeOf(w).contains(QString::fromUtf8("\n  Планы видов характеристик\n")));
    // Clearing it brings the first tree back, without reading the file again.
    all->setChecked(false);
    // The whole tree is compared with the one taken before, so a section left over from the full
    // view would fail.
    QCOMPARE(TreeOf(w), shown);
}

// The main path from file to screen: caption, tree, open nodes, the complete log and the status
// texts. Comparing whole lists also catches lines that are extra or out of order.
void TMetaDataTreeFormTest::showsConfigurationTreeAndLog() {
    const QString path = WriteFileIn(dir_, "every.cf", ConfigWithEveryShownKind());
    TfrmMetaDataTree w;
    w.show();
    w.OpenConfigFile(path);

    QCOMPARE(w.windowTitle(), path);
    QCOMPARE(TreeOf(w), QString::fromUtf8(kEveryShownKindTree));
    // The top node is open one level: its sections show, closed.
    const auto* tv = w.findChild<QTreeView*>(QStringLiteral("TV"));
    // The single top row; the sections are its children.
    const QModelIndex top = tv->model()->index(0, 0);
    QVERIFY(tv->isExpanded(top));
    for (int row = 0; row < tv->model()->rowCount(top); ++row)
        QVERIFY(!tv->isExpanded(tv->model()->index(row, 0, top)));

    // What follows the common opening lines when the metadata is read to its end, one line for
    // each stage of the flow.
    const QStringList expected = OpeningLines(path) + QStringList{
                                                          "2| Обнаружен блок метаданных: 1",
                                                          kStarted,
                                                          "2| Обнаружен корневой блок",
                                                          "1| Поиск описания метаданных",
                                                          "2| Обнаружено описание метаданных",
                                                          "1| Построение дерева",
                                                          kFinished,
                                                      };
    QCOMPARE(LogOf(w), expected);
    // Exactly two status texts: one as reading starts and an empty one that clears it at the end.
    QCOMPARE(status_, (QStringList{"Выполняется чтение данных конфигурации", ""}));
}

void TMetaDataTreeFormTest::writesListingToPrivateFolder() {
    const QString path = WriteFileIn(dir_, "list.cf", ConfigWithEveryShownKind());
    const QString listing = TfrmMetaDataTree::ListingPath();
    // init() removed the folder, so the permissions checked below are those the form gave it.
    QVERIFY(!QFileInfo::exists(QFileInfo(listing).absolutePath()));
    TfrmMetaDataTree w;
    w.OpenConfigFile(path);

    QFile file(listing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TFileReader reader(QFile::encodeName(path).toStdString());
    reader.Load();
    // The file must equal the listing made from a second read of the same configuration, byte for
    // byte, with CR LF line ends on any platform.
    QCOMPARE(file.readAll().toStdString(), ElementListing(reader.Paragraphs(), "\r\n"));
    // The mask keeps the group and other bits, and all of them must be zero: only the owner may
    // enter the folder that names the contents of the user's file.
    QCOMPARE(QFileInfo(QFileInfo(listing).absolutePath()).permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                  QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    // A second file replaces the listing of the first.
    const QString other = WriteFileIn(dir_, "other.cf", ContainerOf("other", "x"));
    // The windows share one listing path. This file has no metadata at all, yet its listing is
    // written, since that happens before the metadata is looked for.
    TfrmMetaDataTree w2;
    w2.OpenConfigFile(other);
    QFile again(listing);
    QVERIFY(again.open(QIODevice::ReadOnly));
    // Had the second listing been appended, the file would still begin with the first one.
    QVERIFY(again.readAll().startsWith("other  ["));
}

// `error` is how the thrown message must begin; when empty, the flow has to end without throwing.
// `logAfterOpening` holds the lines between the common opening and the failure line, if there is
// one.
void TMetaDataTreeFormTest::stopsOnBrokenFiles_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<TBytes>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("logAfterOpening");

    // A valid container that lacks the root element, used below as the nested one.
    TContainerWriter noRoot;
    noRoot.Add("other", std::string_view("x"));
    // The extra closing brace makes the text of this element malformed, while the file around it
    // stays sound. The failure therefore comes late, as the tree is built.
    TConfigBuilder brokenModel;
    brokenModel.Catalog("Сломан").ElementText("{1}x}");

    // The expected message ends in ": " because the test adds the path, which is known only at run
    // time. No file is written for this row.
    QTest::newRow("missing file") << false << TBytes() << "Не найден файл: " << QStringList();
    // A file without metadata is no error: the log goes from the opening lines straight to the
    // finished line.
    QTest::newRow("no metadata element")
        << true << ContainerOf("other", "x") << "" << QStringList{kFinished};
    QTest::newRow("metadata not deflated")
        << true << ContainerOf("metadata", "not deflated") << "data error"
        << QStringList{"2| Обнаружен блок метаданных: 1", kStarted};
    // A missing root is logged with the cross but does not throw, so the finished line still
    // follows. The rows that throw have no finished line.
    QTest::newRow("nested container without root")
        << true << FileWithMetadata(noRoot.Save()) << ""
        << QStringList{"2| Обнаружен блок метаданных: 1", kStarted, "3| Не найден корневой блок",
                       kFinished};
    QTest::newRow("model error") << true << brokenModel.ConfigFile() << "Ошибка разбора метаданных"
                                 << QStringList{"2| Обнаружен блок метаданных: 1",
                                                kStarted,
                                                "2| Обнаружен корневой блок",
                                                "1| Поиск описания метаданных",
                                                "2| Обнаружено описание метаданных",
                                                "1| Построение дерева"};
}

void TMetaDataTreeFormTest::stopsOnBrokenFiles() {
    QFETCH(bool, exists);
    QFETCH(TBytes, bytes);
    QFETCH(QString, error);
    QFETCH(QStringList, logAfterOpening);
    // The file is named after the row, so the rows do not overwrite one another's files.
    const QString path =
        exists ? WriteFileIn(dir_, QTest::currentDataTag() + QStringLiteral(".cf"), bytes)
               : dir_.filePath(QStringLiteral("none.cf"));
    TfrmMetaDataTree w;
    w.show();
    const QString thrown = ErrorOf([&] { w.OpenConfigFile(path); });

    QStringList log;
    if (exists) {
        log = OpeningLines(path) + logAfterOpening;
    } else {
        // OpeningLines() would have to load the file, so the one line a missing file gets is built
        // here, and the path completes the expected message.
        error += path;
        log << "1| hh:mm:ss.zzz\tОткрытие файла: " + path;
    }
    // A failure ends the log with its message and the file, then the line of what to do that
    // the error box shows below the message.
    const QString message = thrown.section(QLatin1Char('\n'), 0, 0);
    // All that follows the first line break in ErrorOf()'s text; empty when the error carries no
    // hint, and then no hint line is expected in the log.
    const QString hint = thrown.section(QLatin1Char('\n'), 1);
    if (!error.isEmpty()) log << "3| hh:mm:ss.zzz\t" + message + " (" + path + ")";
    if (!hint.isEmpty()) log << "2| " + hint;
    // The message begins as the reader gives it; where it happened may follow.
    QVERIFY2(error.isEmpty() ? thrown.isEmpty() : thrown.startsWith(error), qPrintable(thrown));
    QCOMPARE(LogOf(w), log);
    // A flow that stops shows no partial tree: just the top row is left, even when building had
    // already begun.
    QCOMPARE(TreeOf(w), QStringLiteral("Метаданные\n"));
    QCOMPARE(w.windowTitle(), path);
    // With no status text at all, value() is given index -1 and returns "none", so the comparison
    // fails instead of reading outside the list.
    QCOMPARE(status_.value(status_.size() - 1, QStringLiteral("none")), QString());
    QVERIFY(!w.FlowRunning());
}

void TMetaDataTreeFormTest::logsMissingElements() {
    TConfigBuilder b;
    b.Enum("Есть", {"А"});
    // The configuration still refers to this enumeration, but its element is left out of the file.
    // Its identifier is what the log must name.
    const std::string lost = b.Enum("Потеряно").WithoutElement().Id();
    const QString path = WriteFileIn(dir_, "missing.cf", b.ConfigFile());
    TfrmMetaDataTree w;
    w.OpenConfigFile(path);
    const QStringList log = LogOf(w);
    const QString line = "3| Не найден элемент " + QString::fromStdString(lost);
    QVERIFY2(log.contains(line), qPrintable(log.join('\n')));
    // The message comes before the finished line: a missing element is reported and the flow goes
    // on.
    QVERIFY(log.indexOf(line) < log.indexOf(kFinished));
    // The enumeration that is present still appears with its value.
    QVERIFY(TreeOf(w).contains(QStringLiteral("  Перечисления\n    Есть\n      А\n")));
}

void TMetaDataTreeFormTest::failsWhenListingCannotBeWritten() {
    // A folder where the listing file should be cannot be replaced by a file.
    const QString listing = TfrmMetaDataTree::ListingPath();
    // Creates a folder at the full path of the listing, file name included, which also creates the
    // folder above it.
    QVERIFY(QDir().mkpath(listing));
    const QString path = WriteFileIn(dir_, "nolist.cf", ConfigWithEveryShownKind());
    TfrmMetaDataTree w;
    const QString error = ErrorOf([&] { w.OpenConfigFile(path); });
    // Removed before the checks, because a failing check leaves the function at once and would
    // skip the removal.
    QDir(listing).removeRecursively();

    QVERIFY2(error.startsWith("Не удалось записать файл " + listing + ": "), qPrintable(error));
    const QStringList log = LogOf(w);
    // Opening, size and two counts make four lines, and the failure is the fifth. The line that
    // tells where the listing went must not appear, as nothing was written.
    QCOMPARE(log.size(), 5);
    QVERIFY(log[3].startsWith(QStringLiteral("2| Обнаружено блоков данных: ")));
    QCOMPARE(log.back(), "3| hh:mm:ss.zzz\t" + error + " (" + path + ")");
    QCOMPARE(status_.back(), QString());
    QCOMPARE(TreeOf(w), QStringLiteral("Метаданные\n"));
}

// In the patterns a picture is followed by a space, and a line without a picture starts at once
// with the time or the text. The group around the time is read back by the test. -1 stands for no
// picture.
void TMetaDataTreeFormTest::formatsLogLines_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("clock, with time")
        << 1 << true << 1 << "^ (\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\tШаг$";
    QTest::newRow("exclamation, no time") << 2 << false << 2 << "^ Шаг$";
    QTest::newRow("cross, no time") << 3 << false << 3 << "^ Шаг$";
    QTest::newRow("question, with time")
        << 0 << true << 0 << "^ (\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\tШаг$";
    QTest::newRow("none, with time")
        << 5 << true << -1 << "^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\tШаг$";
    QTest::newRow("none, no time") << 5 << false << -1 << "^Шаг$";
    // An index with no picture must act as "none": no space in front and no error.
    QTest::newRow("unknown index: none") << 9 << false << -1 << "^Шаг$";
}

void TMetaDataTreeFormTest::formatsLogLines() {
    QFETCH(int, icon);
    QFETCH(bool, withTime);
    QFETCH(int, shownIcon);
    QFETCH(QString, pattern);
    TfrmMetaDataTree w;
    // A first entry is needed so that the tested one is appended after existing text; it also
    // shows that its own picture and text stay untouched.
    w.AddLog({"first", false, IconInfo});
    // The clock is read on both sides of the call, so the stamp can be bounded without knowing it
    // exactly.
    const QTime before = QTime::currentTime();
    w.AddLog({Utf8ToWin1251("Шаг"), withTime, icon});
    const QTime after = QTime::currentTime();

    const std::vector<TShownLine> lines = ShownLines(w);
    QCOMPARE(lines.size(), std::size_t{2}); // each entry is a paragraph of its own
    QCOMPARE(lines[0].text, QStringLiteral(" first"));
    const TShownLine& line = lines[1];
    QCOMPARE(line.icon, shownIcon);
    QVERIFY(line.textIsPlain);
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(line.text);
    QVERIFY2(match.hasMatch(), qPrintable(line.text));
    if (withTime) {
        const QTime stamp = QTime::fromString(match.captured(1), QStringLiteral("hh:mm:ss.zzz"));
        QVERIFY(stamp.isValid());
        // Offsets from `before` modulo a day, so that a run across midnight passes too.
        const auto sinceBefore = [&](const QTime& t) {
            // With `before` at 23:59:59.900 and the stamp at 00:00:00.100, msecsTo() gives
            // -86399800; adding 86400000 makes 200, and the remainder keeps it 200. Without the
            // wrap a stamp past midnight would count as earlier.
            return (before.msecsTo(t) + 86400000) % 86400000;
        };
        QVERIFY(sinceBefore(stamp) <= sinceBefore(after));
    }
    // What is kept for saving is what is shown.
    QCOMPARE(w.LogLines().back().Icon, shownIcon < 0 ? int(IconNone) : shownIcon);
    // The kept text is Windows-1251 and includes the space and the time stamp, not just the
    // message passed in.
    QCOMPARE(Utf8(w.LogLines().back().Text), line.text);
    QVERIFY(w.findChild<QTextEdit*>(QStringLiteral("RichEditLog"))->textCursor().atEnd());
}

// Adds more entries than the log can show and checks after each that its end is visible. The
// cursor and the viewport are checked separately, as a cursor at the end may still be scrolled out
// of sight.
void TMetaDataTreeFormTest::keepsLogEndInView() {
    TfrmMetaDataTree w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto* log = w.findChild<QTextEdit*>(QStringLiteral("RichEditLog"));
    for (int i = 0; i < 40; ++i) {
        w.AddLog({"entry " + std::to_string(i), true, IconClock});
        QVERIFY(log->textCursor().atEnd());
        // cursorRect() is in viewport coordinates, so it can be compared with the viewport's own
        // rectangle.
        QVERIFY(log->viewport()->rect().contains(log->cursorRect()));
    }
    // Confirms that the entries did overflow the log; otherwise the checks in the loop would hold
    // without any scrolling.
    QVERIFY(log->verticalScrollBar()->value() > 0);
    // A line wider than the log keeps the start of every line in view, not its own end.
    w.AddLog({"section " + std::string(300, 'A'), true, IconNone});
    // Some width is left to scroll, so the long line is not wrapped. Only then does a value of 0
    // below show that the view stayed at the left edge.
    QVERIFY(log->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(log->horizontalScrollBar()->value(), 0);
    QVERIFY(log->textCursor().atEnd());
}

void TMetaDataTreeFormTest::defersCloseUntilFlowEnds_data() {
    QTest::addColumn<bool>("inMdiArea");
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("own window, file read") << false << true;
    QTest::newRow("own window, flow fails") << false << false;
    QTest::newRow("MDI sub-window, file read") << true << true;
    QTest::newRow("MDI sub-window, flow fails") << true << false;
}

// Asks the form to close while OpenConfigFile() is running and checks that it refuses, finishes
// its work, hides and is then deleted. The flow may end with success or an error, and the form may
// be a window of its own or inside an MDI area.
void TMetaDataTreeFormTest::defersCloseUntilFlowEnds() {
    QFETCH(bool, inMdiArea);
    QFETCH(bool, fileExists);
    const QString path = fileExists ? WriteFileIn(dir_, "close.cf", ConfigWithEveryShownKind())
                                    : dir_.filePath(QStringLiteral("none.cf"));
    QMdiArea area;
    // Created with new because the form deletes itself after closing; on the stack it would be
    // destroyed twice. The QPointers turn null when that happens.
    auto* form = new TfrmMetaDataTree;
    QPointer<TfrmMetaDataTree> w(form);
    QPointer<QMdiSubWindow> sub;
    if (inMdiArea) {
        // The sub-window takes over the form, so a close has to go through it, as from its title
        // bar.
        sub = area.addSubWindow(form);
        area.show();
        sub->show();
    } else {
        form->show();
    }

    // Runs within the first log entry, while the flow holds the thread.
    bool ran = false, running = false, closed = true, visible = false;
    // Like the flags above, this starts as the opposite of what is expected, so a request that
    // never ran cannot pass.
    Qt::CursorShape cursor = Qt::ArrowCursor;
    // Queued, so it waits until the flow lets events through. The lambda refers to local
    // variables, which are still alive as it runs inside OpenConfigFile() below.
    QMetaObject::invokeMethod(
        form,
        [&] {
            ran = true;
            running = form->FlowRunning();
            // close() returns false when the close event is refused, which is how a deferred close
            // looks to the caller.
            closed = sub ? sub->close() : form->close();
            visible = form->isVisible();
            if (const QCursor* c = QApplication::overrideCursor()) cursor = c->shape();
        },
        Qt::QueuedConnection);
    // The form must still exist when this call returns, since its code is running; the deletion
    // waits for the event sent further down.
    const QString error = ErrorOf([&] { form->OpenConfigFile(path); });

    QVERIFY(ran);
    QVERIFY(running);
    QVERIFY(!closed);
    QVERIFY(visible);
    QCOMPARE(cursor, Qt::WaitCursor);
    QCOMPARE(status_.value(0), QStringLiteral("Выполняется чтение данных конфигурации"));
    // The flow ran to its end after the request, and only then the window went.
    QVERIFY(w);
    // The deferred close must not swallow the failure: the missing file still throws, and the
    // readable one does not.
    QCOMPARE(error.isEmpty(), fileExists);
    if (fileExists) QCOMPARE(LogOf(*w).back(), kFinished);
    QVERIFY(!w->isVisible());
    // Outside an event loop, deferred deletions are not carried out by themselves; naming the
    // event type delivers them now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
    if (inMdiArea) {
        // The emptied sub-window must go as well, or a blank frame would stay in the area.
        QVERIFY(!sub);
        QVERIFY(area.subWindowList().isEmpty());
    }
}

// Each row probes one pixel. The exclamation and the cross have two rows, one on the coloured
// ground and one on the white mark, so a picture without its mark fails.
void TMetaDataTreeFormTest::drawsMessageImages_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0 question mark") << 0 << QPoint(4, 5) << QColor(0xFF, 0xD0, 0x1A);
    QTest::newRow("1 clock") << 1 << QPoint(5, 5) << QColor(0xFF, 0xD2, 0x1F);
    QTest::newRow("2 exclamation") << 2 << QPoint(5, 5) << QColor(0x1E, 0x64, 0xD2);
    QTest::newRow("2 exclamation mark") << 2 << QPoint(7, 6) << QColor(Qt::white);
    QTest::newRow("3 cross") << 3 << QPoint(8, 3) << QColor(0xD7, 0x26, 0x1E);
    QTest::newRow("3 cross bars") << 3 << QPoint(7, 7) << QColor(Qt::white);
    QTest::newRow("4 binoculars") << 4 << QPoint(4, 11) << QColor(0x8E, 0xC8, 0xF0);
}

void TMetaDataTreeFormTest::drawsMessageImages() {
    QFETCH(int, index);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    const QImage image = MessageImage(index);
    QCOMPARE(image.size(), QSize(16, 16));
    // The corner must be transparent so that the log's background shows around the picture.
    QCOMPARE(PixelAt(image, {0, 0}).alpha(), 0);
    const QColor pixel = PixelAt(image, at);
    QCOMPARE(pixel.alpha(), 255);
    // Each channel may be off by up to 23, which tolerates small differences in drawing but still
    // tells the colours in the table apart.
    QVERIFY2(qAbs(pixel.red() - colour.red()) < 24 && qAbs(pixel.green() - colour.green()) < 24 &&
                 qAbs(pixel.blue() - colour.blue()) < 24,
             qPrintable(pixel.name()));
    // One below and one above the valid range of 0 to 4. The result must be a null image and not
    // an empty 16x16 one.
    for (const int other : {-1, 5})
        QVERIFY(MessageImage(other).isNull());
}

void TMetaDataTreeFormTest::writesBitmapAsRtf_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("rtf");
    // After the RTF keywords come the bytes of a BITMAPINFOHEADER in hex, low byte first. The
    // first field is the size of the header, 40 bytes, hence "28000000".
    const QString header = QStringLiteral("{\\rtf1 {\\pict\\dibitmap 28000000");

    // Four different colours, so that swapped rows, columns or channels would each change the
    // text. Two rows of 8 bytes make the data size 16, written "10000000".
    QImage square(2, 2, QImage::Format_RGB32);
    square.setPixel(0, 0, qRgb(255, 0, 0));
    square.setPixel(1, 0, qRgb(0, 255, 0));
    square.setPixel(0, 1, qRgb(0, 0, 255));
    square.setPixel(1, 1, qRgb(255, 255, 255));
    // Bottom row first, blue-green-red, each row padded from 6 to 8 bytes.
    QTest::newRow("2x2") << square
                         << header + "02000000"
                                     "02000000"
                                     "0100"
                                     "1800"
                                     "00000000"
                                     "10000000"
                                     "00000000"
                                     "00000000"
                                     "00000000"
                                     "00000000"
                                     "FF0000"
                                     "FFFFFF"
                                     "0000"
                                     "0000FF"
                                     "00FF00"
                                     "0000"
                                     " }}";

    // An odd width to test the padding: 3 pixels of 3 bytes make 9, rounded up to 12, or 0C. The
    // pixel at x = 1 is red 4, green 5, blue AB and is written "AB0504".
    QImage row(3, 1, QImage::Format_RGB32);
    for (int x = 0; x < 3; ++x)
        row.setPixel(x, 0, qRgb(3 * x + 1, 3 * x + 2, 0xAB));
    QTest::newRow("3x1, 9 bytes padded to 12") << row
                                               << header + "03000000"
                                                           "01000000"
                                                           "0100"
                                                           "1800"
                                                           "00000000"
                                                           "0C000000"
                                                           "00000000"
                                                           "00000000"
                                                           "00000000"
                                                           "00000000"
                                                           "AB0201"
                                                           "AB0504"
                                                           "AB0807"
                                                           "000000"
                                                           " }}";

    // The format has no alpha channel, so a fully transparent pixel must turn white; written as
    // stored it would be black. Its 3 bytes get one byte of padding, giving a data size of 4.
    QImage clear(1, 1, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QTest::newRow("transparent laid on white") << clear
                                               << header + "01000000"
                                                           "01000000"
                                                           "0100"
                                                           "1800"
                                                           "00000000"
                                                           "04000000"
                                                           "00000000"
                                                           "00000000"
                                                           "00000000"
                                                           "00000000"
                                                           "FFFFFF"
                                                           "00"
                                                           " }}";
}

void TMetaDataTreeFormTest::writesBitmapAsRtf() {
    QFETCH(QImage, image);
    QFETCH(QString, rtf);
    QCOMPARE(QString::fromStdString(BitmapToRtf(image)), rtf);
}

void TMetaDataTreeFormTest::writesLogAsRtf_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    // The picture data is taken from the function itself, since these rows check where the picture
    // stands and not its bytes, which writesBitmapAsRtf() covers.
    const QString info = QString::fromStdString(DibPictureGroup(MessageImage(IconInfo)));
    // Braces and backslashes are RTF syntax, so each gets a backslash in front; unescaped, they
    // would break the group structure of the document. "\par" ends the entry.
    QTest::newRow("syntax characters") << 5 << "a{b}\\c"
                                       << "a\\{b\\}\\\\c\\par\n";
    // Letters outside ASCII are written as the hex of their Windows-1251 byte: "Тест" is D2 E5 F1
    // F2. The tab turns into the \tab keyword.
    QTest::newRow("picture, Cyrillic, tab")
        << 2 << " 12:00:00.000\tТест" << info + " 12:00:00.000\\tab \\'d2\\'e5\\'f1\\'f2\\par\n";
    // A line break within an entry becomes \line and not \par, so that one entry remains one
    // paragraph.
    QTest::newRow("line break in a text") << 5 << "a\nb"
                                          << "a\\line b\\par\n";
}

void TMetaDataTreeFormTest::writesLogAsRtf() {
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QString, body);
    // The code page and the font charset must match the Windows-1251 bytes written in the body, or
    // readers would show the wrong letters. \fs counts half points, so 18 is 9 points.
    const std::string head = "{\\rtf1\\ansi\\ansicpg1251\\deff0"
                             "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0\\fs18\n";
    // An empty log still gives a complete document: the head and the closing brace.
    QCOMPARE(LogToRtf({}), head + "}");
    const std::string rtf = LogToRtf({{icon, Utf8ToWin1251(text.toStdString())}});
    QCOMPARE(QString::fromStdString(rtf), QString::fromStdString(head) + body + "}");
    // The picture group is BitmapToRtf's, inside the document.
    QCOMPARE(QString::fromStdString(BitmapToRtf(MessageImage(IconInfo))),
             "{\\rtf1 " + QString::fromStdString(DibPictureGroup(MessageImage(IconInfo))) + "}");
}

// Checks that the saved file holds exactly what LogToRtf() makes of the kept lines, then that a
// save to an impossible path is reported by name.
void TMetaDataTreeFormTest::savesLogAsRtfFile() {
    const QString path = WriteFileIn(dir_, "save.cf", ConfigWithEveryShownKind());
    TfrmMetaDataTree w;
    w.OpenConfigFile(path);
    const QString target = dir_.filePath(QStringLiteral("log.rtf"));
    w.SaveLogAsRtf(target);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    QCOMPARE(rtf.toStdString(), LogToRtf(w.LogLines()));
    // One paragraph end per kept line, so no entry is lost or split on its way to the file.
    QCOMPARE(rtf.count("\\par\n"), qsizetype(w.LogLines().size()));
    // The start of the first log entry, "Открытие файла: ", as Windows-1251 hex escapes. The space
    // and the colon are ASCII and stay as they are.
    QVERIFY(rtf.contains("\\'ce\\'f2\\'ea\\'f0\\'fb\\'f2\\'e8\\'e5 \\'f4\\'e0\\'e9\\'eb\\'e0: "));
    QVERIFY(rtf.contains(DibPictureGroup(MessageImage(IconClock)).c_str()));

    // The folders of this path do not exist, and saving must report that rather than create them.
    const QString nowhere = dir_.filePath(QStringLiteral("no/such/folder/log.rtf"));
    QVERIFY(ErrorOf([&] {
                w.SaveLogAsRtf(nowhere);
            }).startsWith("Не удалось записать файл " + nowhere + ": "));
}

// Supplies a main() with a QApplication, needed for widgets and for the pictures drawn in the
// tests.
QTEST_MAIN(TMetaDataTreeFormTest)
#include "MetaDataTreeFormTest.moc"
