/*
 * Puts a proxy model between Qt's own file dialog and its QFileSystemModel, so that the file list
 * reads in Russian. InstallRussianFileDialogs hangs one event filter on the application; the
 * filter sees a dialog being shown and calls MakeFileDialogRussian, which sets the proxy. The
 * proxy replaces column titles and display texts and passes the rest through.
 */
#include "widgets/FileDialogTexts.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace mirovar {

namespace {

const QLocale& Russian() {
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

// The dialog's model of the folder, its texts made Russian; the columns are those of
// QFileSystemModel: name, size, type, date of change.
class TRussianFileModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // File names and roles such as icons keep the source's answer.
        if (!files || role != Qt::DisplayRole || index.column() == 0)
            return QIdentityProxyModel::data(index, role);
        // fileInfo() takes an index of the source model, not of this proxy.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case 1:
            // One decimal, in steps of 1024: 1536 bytes read as 1,5 kilobytes.
            return info.isDir() ? QString()
                                : Russian().formattedDataSize(info.size(), 1,
                                                              QLocale::DataSizeTraditionalFormat);
        case 2:
            if (info.isDir()) return QString::fromUtf8("Папка");
            if (info.suffix().isEmpty()) return QString::fromUtf8("Файл");
            // suffix() is the part after the last dot, so "a.tar.gz" gives "Файл gz".
            return QString::fromUtf8("Файл ") + info.suffix();
        case 3:
            return Russian().toString(info.lastModified(), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            switch (section) {
            case 0:
                return QString::fromUtf8("Имя");
            case 1:
                return QString::fromUtf8("Размер");
            case 2:
                return QString::fromUtf8("Тип");
            case 3:
                return QString::fromUtf8("Дата изменения");
            default:
                break;
            }
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// Gives each file dialog the Russian model when it is first shown.
class TFileDialogHook : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) MakeFileDialogRussian(*dialog);
        // False lets the event go on to the dialog, which still has to show itself.
        return false;
    }
};

} // namespace

// A dialog that already has a proxy is left alone, so showing it again does not stack a second
// one.
void MakeFileDialogRussian(QFileDialog& dialog) {
    // A native dialog has no model of ours to dress: it speaks the desktop's language.
    if (dialog.proxyModel() || !dialog.findChild<QFileSystemModel*>()) return;
    dialog.setProxyModel(new TRussianFileModel(&dialog));
}

void InstallRussianFileDialogs() {
    static bool installed = false;
    // Without an application object the flag stays false, so a later call can still install the
    // hook.
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new TFileDialogHook(qApp));
}

} // namespace mirovar
