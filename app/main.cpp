// Start-up: the application object with its title, the frame, the files named on the command
// line, the event loop.

#include "widgets/AppIcons.h"
#include "KtAboutForm.h"
#include "MainForm.h"
#include "VersionInfo.h"

#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QMdiArea>
#include <QTimer>

using namespace mirovar;

namespace {

// Pictures of the frame and of the About box for the documentation, taken once the files
// are open; the program ends afterwards.
void SaveScreenshots(const QString& folder) {
    QDir().mkpath(folder);
    // Away from the link of the About box, which turns red under the mouse.
    QCursor::setPos(0, 0);
    QApplication::processEvents();
    frmMain->grab().save(QDir(folder).filePath("frame.png"));
    TAboutForm about(frmMain);
    about.show();
    QApplication::processEvents();
    about.grab().save(QDir(folder).filePath("about.png"));
    about.close();
    QTimer::singleShot(0, frmMain, &QWidget::close);
}

} // namespace

int main(int argc, char** argv) {
    TMirovarApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationVersion(FileVersionOf(&ProgramVersionResource()));
    QApplication::setWindowIcon(ApplicationIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8("Парсер метаданных 1cv8"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("files", QString::fromUtf8("Файлы конфигураций (*.cf)"),
                                 "[FILE.cf...]");
    QCommandLineOption screenshots("screenshots", "", "folder");
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshots);
    parser.process(app);

    TfrmMain frame;
    frmMain = &frame;
    frame.show();

    const QStringList files = parser.positionalArguments();
    const QString screenshotFolder = parser.value(screenshots);
    QTimer::singleShot(0, &frame, [files, screenshotFolder] {
        frmMain->OpenConfigFiles(files);
        if (!screenshotFolder.isEmpty()) SaveScreenshots(screenshotFolder);
    });
    return QApplication::exec();
}
