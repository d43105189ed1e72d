// The About box: the version read from the version data, and the link label.

#include "app/KtAboutForm.h"
#include "app/VersionInfo.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

using namespace mirovar;

// Checks the About box from its parts up to the live form: the key made from a translation, the
// file version picked from hand-built resources, the version data of the program itself, and then
// the label, link and cancel button. A slot ending in _data fills the rows that the slot of the
// same name fetches. Declaring TVersionResource as a metatype lets a whole resource be one column
// of such a table. The link test routes https addresses to a catcher object, so a click is counted
// and no browser starts.
Q_DECLARE_METATYPE(mirovar::TVersionResource)

// Stands in for the system's browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened. Repeats are kept, so the size is the number of
    // openings.
    QList<QUrl> Opened;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, through the meta-object
    // system, so it has to stay a slot that takes one QUrl.
    void Open(const QUrl& url) { Opened << url; }
};

class AboutFormTest : public QObject {
    Q_OBJECT

private slots:
    void translationKey_data();
    void translationKey();
    void fileVersion_data();
    void fileVersion();
    void programVersionData();

    void versionLabel_data();
    void versionLabel();
    void linkColour_data();
    void linkColour();
    void closeButtonCancels();
};

void AboutFormTest::translationKey_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("key");
    // The code page is given in decimal but appears in hexadecimal: 1251 is 0x04E3, so 0x0419 and
    // 1251 give 041904E3.
    QTest::newRow("Russian, 1251") << 0x0419 << 1251 << "041904E3";
    QTest::newRow("US English, 1252") << 0x0409 << 1252 << "040904E4";
    // Leading zeros stay, so that each half has four digits: 0 gives 0000 and 1200 gives 04B0.
    QTest::newRow("neutral, Unicode") << 0x0000 << 1200 << "000004B0";
    QTest::newRow("all digits upper case") << 0xabcd << 0xef01 << "ABCDEF01";
}

void AboutFormTest::translationKey() {
    QFETCH(int, language);
    QFETCH(int, codePage);
    QFETCH(QString, key);
    // The table holds plain ints, and braces refuse to narrow an int to 16 bits without a cast.
    QCOMPARE(TranslationKey(
                 {static_cast<std::uint16_t>(language), static_cast<std::uint16_t>(codePage)}),
             key);
}

namespace {

TVersionResource Resource(std::vector<TVersionTranslation> translations,
                          std::vector<TVersionStringTable> tables) {
    TVersionResource resource;
    resource.Translations = std::move(translations);
    resource.StringTables = std::move(tables);
    return resource;
}

} // namespace

void AboutFormTest::fileVersion_data() {
    QTest::addColumn<bool>("hasResource");
    QTest::addColumn<TVersionResource>("resource");
    QTest::addColumn<QString>("version");
    const TVersionStringTable english{"040904E4", {{"FileVersion", "2.5.0.1"}}};
    const TVersionStringTable russian{"041904E3", {{"FileVersion", "1.0.0.34"}}};
    QTest::newRow("the first translation's table")
        << true << Resource({{0x0409, 1252}, {0x0419, 1251}}, {russian, english}) << "2.5.0.1";
    // Both the table's key and the entry's name differ in case from what is looked up.
    QTest::newRow("key compared ignoring case")
        << true << Resource({{0x0409, 1252}}, {{"040904e4", {{"fileversion", "3"}}}}) << "3";
    // There is no falling back to the second translation, although its table is present and has a
    // FileVersion.
    QTest::newRow("no table for the first translation")
        << true << Resource({{0x0409, 1252}, {0x0419, 1251}}, {russian}) << "";
    QTest::newRow("no FileVersion in the table")
        << true << Resource({{0x0419, 1251}}, {{"041904E3", {{"ProductVersion", "1.0.0.0"}}}})
        << "";
    // Without a translation there is no key to look up, so the table that is there goes unused.
    QTest::newRow("no translation") << true << Resource({}, {russian}) << "";
    // The empty resource only fills its column; false makes the test pass a null pointer instead.
    QTest::newRow("no resource") << false << TVersionResource{} << "";
}

void AboutFormTest::fileVersion() {
    QFETCH(bool, hasResource);
    QFETCH(TVersionResource, resource);
    QFETCH(QString, version);
    QCOMPARE(FileVersionOf(hasResource ? &resource : nullptr), version);
}

void AboutFormTest::programVersionData() {
    const TVersionResource& program = ProgramVersionResource();
    QCOMPARE(program.Translations.size(), std::size_t(1));
    QCOMPARE(TranslationKey(program.Translations[0]), QString("041904E3"));
    auto entry = [&](const char* name) {
        return QueryVersionString(program, QString("\\StringFileInfo\\041904E3\\") + name);
    };
    // The result is optional, so an entry that is missing differs from one that is empty.
    QCOMPARE(entry("FileVersion"), std::optional<QString>("1.0.0.34"));
    QCOMPARE(entry("ProductVersion"), std::optional<QString>("1.0.0.0"));
    QCOMPARE(entry("FileDescription"),
             std::optional<QString>(QString::fromUtf8("Парсер метаданных 1cv8")));
    // The numeric versions are held apart from the strings above, so a change of version has to be
    // made in both.
    QCOMPARE(program.FileVersion, (std::array<std::uint16_t, 4>{1, 0, 0, 34}));
    QCOMPARE(program.ProductVersion, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
}

void AboutFormTest::versionLabel_data() {
    QTest::addColumn<bool>("programs");
    QTest::addColumn<QString>("text");
    QTest::newRow("the program's") << true << QString::fromUtf8("Версия: 1.0.0.34");
    // Without version data the caption and its trailing space remain, with nothing after them.
    QTest::newRow("no version data") << false << QString::fromUtf8("Версия: ");
}

void AboutFormTest::versionLabel() {
    QFETCH(bool, programs);
    QFETCH(QString, text);
    TAboutForm form(nullptr, programs ? &ProgramVersionResource() : nullptr);
    QCOMPARE(form.LVersionInfo->text(), text);
}

void AboutFormTest::linkColour_data() {
    // Words separated by spaces, played in order; an empty string plays nothing.
    QTest::addColumn<QString>("moves");
    QTest::addColumn<bool>("red");
    QTest::addColumn<int>("opened");
    QTest::newRow("untouched") << "" << false << 0;
    QTest::newRow("over") << "enter" << true << 0;
    QTest::newRow("over and away") << "enter leave" << false << 0;
    // The click itself ends the red, although no leave event has been sent.
    QTest::newRow("clicked") << "enter click" << false << 1;
    QTest::newRow("clicked twice, then away") << "enter click click leave" << false << 2;
}

void AboutFormTest::linkColour() {
    QFETCH(QString, moves);
    QFETCH(bool, red);
    QFETCH(int, opened);
    TUrlCatcher browser;
    QDesktopServices::setUrlHandler("https", &browser, "Open");
    TAboutForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TLinkLabel* link = form.Label3;
    const QColor hotLight = link->HotLightColor();
    // If the two colours were equal, the comparison at the end could not tell them apart.
    QVERIFY(hotLight != QColor(Qt::red));

    for (const QString& move : moves.split(' ', Qt::SkipEmptyParts)) {
        if (move == "enter") {
            const QPointF at(2, 2);
            // Sent straight to the label, so the result does not hang on where the real pointer
            // is. The event takes the point relative to the label, the window and the screen.
            QEnterEvent enter(at, link->mapTo(&form, at), link->mapToGlobal(at));
            QApplication::sendEvent(link, &enter);
        } else if (move == "leave") {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(link, &leave);
        } else {
            QTest::mouseClick(link, Qt::LeftButton);
        }
    }
    // Taken back before the comparisons, since a failing QCOMPARE returns at once and would skip
    // it.
    QDesktopServices::unsetUrlHandler("https");

    QCOMPARE(link->TextColor(), red ? QColor(Qt::red) : hotLight);
    QCOMPARE(browser.Opened.size(), opened);
    for (const QUrl& url : browser.Opened)
        QCOMPARE(url, QUrl(TAboutForm::kWebAddress));
}

// The form is shown without a modal loop, so the click's effect can be read from the form right
// away.
void AboutFormTest::closeButtonCancels() {
    TAboutForm form;
    form.show();
    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

QTEST_MAIN(AboutFormTest)
#include "AboutFormTest.moc"
