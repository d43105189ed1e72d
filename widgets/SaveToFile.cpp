/*
 * Runs a save dialog, asks the caller for the contents and writes them; a failure becomes an error
 * box and an empty path.
 */
#include "widgets/SaveToFile.h"

#include "widgets/ErrorBox.h"

#include "base/Files.h"

#include <QFile>
#include <QFileDialog>

#include <cstdint>

namespace mirovar {

void WriteChosenFile(const QString& path, std::string_view bytes) {
    WriteWholeFile(QFile::encodeName(path).toStdString(),
                   ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

QString SaveToChosenFile(QFileDialog& dialog,
                         const std::function<std::string(const QString& path)>& contents) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().constFirst();
    try {
        // The contents are made before the file is touched, so an exception from making them
        // leaves an existing file as it was.
        WriteChosenFile(path, contents(path));
    } catch (...) {
        ShowCurrentException();
        return {};
    }
    return path;
}

} // namespace mirovar
