// Start-up: the application object with its title, the frame, the files named on the command
// line or the SQL window with the connection it names, the event loop.

#include "KtAboutForm.h"
#include "MainForm.h"
#include "VersionInfo.h"
#include "sqlbase/FileProcForm.h"
#include "sqlbase/SQLBaseForm.h"
#include "widgets/AppIcons.h"
#include "widgets/QtText.h"

#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMdiArea>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

using namespace mirovar;

namespace {

// Pictures of the frame and of the About box for the documentation, taken once the files
// are open; the program ends afterwards.
void SaveScreenshots(const QString& folder) {
    // Creates missing parent folders too, since saving a picture does not create any.
    QDir().mkpath(folder);
    // Away from the link of the About box, which turns red under the mouse.
    QCursor::setPos(0, 0);
    // Windows opened just before still have layout and paint events waiting; they are handled here
    // so that the picture shows the finished frame.
    QApplication::processEvents();
    frmMain->grab().save(QDir(folder).filePath("frame.png"));
    // Shown with show() and not run as a modal dialog, which would hold this function until the
    // user closed the box.
    TAboutForm about(frmMain);
    about.show();
    QApplication::processEvents();
    about.grab().save(QDir(folder).filePath("about.png"));
    about.close();
    // Queued, so the frame closes only after the present callback has returned and the About box
    // is destroyed. By Qt's default, closing the last window ends the event loop, and main
    // returns.
    QTimer::singleShot(0, frmMain, &QWidget::close);
}

// The connection the command line names. The password comes from the environment only:
// a command line is visible to every user of the machine.
TConnectionSettings SqlSettings(const QCommandLineParser& parser, const QCommandLineOption& server,
                                const QCommandLineOption& database, const QCommandLineOption& user,
                                const QCommandLineOption& postgresql) {
    TConnectionSettings settings;
    // SQL Server is the default kind; only --postgresql changes it.
    settings.Kind = parser.isSet(postgresql) ? TServerKind::PostgreSQL : TServerKind::MSSQL;
    settings.Utf8 = true;
    settings.Server = parser.value(server).toStdString();
    settings.Database = parser.value(database).toStdString();
    settings.User = parser.value(user).toStdString();
    // An unset variable gives an empty password, not an error.
    settings.Password = qEnvironmentVariable("MIROVAR_PASSWORD").toStdString();
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    TMirovarApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationVersion(FileVersionOf(&ProgramVersionResource()));
    QApplication::setWindowIcon(ApplicationIcon());
    // Qt's own texts (file dialogs, context menus) in Russian, as the rest of the program.
    QTranslator qtTexts;
    // The translator is installed only when a file was found; otherwise Qt's texts stay in
    // English. Qt does not take ownership of it, so it is a local of main and outlives the event
    // loop.
    if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8("Парсер метаданных 1cv8"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("files", QString::fromUtf8("Файлы конфигураций (*.cf)"),
                                 "[FILE.cf...]");
    QCommandLineOption screenshots("screenshots", "", "folder");
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshots);
    QCommandLineOption sql("sql", QString::fromUtf8("Открыть окно обработки SQL базы; пароль "
                                                    "берется из переменной MIROVAR_PASSWORD"));
    QCommandLineOption server("server", QString::fromUtf8("Имя сервера"), "server");
    QCommandLineOption database("database", QString::fromUtf8("Имя SQL базы"), "database");
    QCommandLineOption user("user", QString::fromUtf8("Имя SQL пользователя"), "user");
    QCommandLineOption postgresql("postgresql", QString::fromUtf8("Сервер PostgreSQL"));
    parser.addOptions({sql, server, database, user, postgresql});
    QCommandLineOption bases(
        "bases", QString::fromUtf8("Открыть список информационных баз из файла"), "file");
    parser.addOption(bases);
    QCommandLineOption streams(
        "streams", QString::fromUtf8("Обработать файлы потоков удаленной базы: файлы METADATA и "
                                     "DBNAMES вместо файлов конфигураций"));
    parser.addOption(streams);
    // Ends the process itself on --help, --version, an unknown option or a missing option value,
    // so nothing below runs then. Options have to be added before this call to be recognised.
    parser.process(app);
    // With --streams the positional arguments are exactly METADATA and DBNAMES, in that order.
    // Checking before the frame is built ends a wrong call with code 1 and no window, and makes
    // the indexes 0 and 1 used below valid.
    if (parser.isSet(streams) && parser.positionalArguments().size() != 2) {
        std::fputs("mirovar: --streams METADATA DBNAMES\n", stderr);
        return 1;
    }

    TfrmMain frame;
    // Set before the event loop starts, as the queued start-up work reaches the frame through this
    // pointer. The frame lives on main's stack and is destroyed before the application object,
    // which was created first.
    frmMain = &frame;
    frame.show();

    const bool openStreams = parser.isSet(streams);
    // The positional arguments go into one list and the other stays empty: "--streams a b" gives
    // no configuration files and two stream files.
    const QStringList files = openStreams ? QStringList() : parser.positionalArguments();
    const QStringList streamFiles = openStreams ? parser.positionalArguments() : QStringList();
    const QString screenshotFolder = parser.value(screenshots);
    const bool openSql = parser.isSet(sql);
    const QString basesFile = parser.value(bases);
    // Without --sql the server, database and user options have no effect and the password variable
    // is not read.
    const TConnectionSettings settings =
        openSql ? SqlSettings(parser, server, database, user, postgresql) : TConnectionSettings{};
    // A zero timer runs this once the event loop has started, so errors thrown while opening files
    // pass through the application's notify instead of escaping from main.
    QTimer::singleShot(0, &frame,
                       [files, screenshotFolder, openSql, settings, basesFile, streamFiles] {
                           frmMain->OpenConfigFiles(files);
                           if (!streamFiles.isEmpty()) {
                               TfrmFileProc* window = frmMain->OpenFileProc();
                               // The paths are made absolute against the current folder and must
                               // be set before the processing is started, just as if its button
                               // were pressed.
                               window->SetFiles(QFileInfo(streamFiles[0]).absoluteFilePath(),
                                                QFileInfo(streamFiles[1]).absoluteFilePath());
                               RunGuarded([window] { window->btnProcessClick(); });
                           }
                           if (!basesFile.isEmpty())
                               frmMain->OpenBaseList(QFileInfo(basesFile).absoluteFilePath());
                           // The window is opened first, then its connection box receives the
                           // settings; no click follows here, unlike with the stream files.
                           if (openSql)
                               frmMain->OpenSQLBase()->GroupBox1->SetConnectionSettings(settings);
                           // Last, so that the picture of the frame includes the windows opened
                           // above.
                           if (!screenshotFolder.isEmpty()) SaveScreenshots(screenshotFolder);
                       });
    return QApplication::exec();
}
