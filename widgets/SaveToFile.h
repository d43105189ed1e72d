#pragma once
// What a window saves to a file the user chose in a save dialog: written as the command line
// writes its files, whole or not at all, and a failure said in the error box.

#include <QString>

#include <functional>
#include <string>
#include <string_view>

class QFileDialog;

namespace mirovar {

// Writes `bytes` to `path`; fails with "Не удалось записать файл PATH: REASON".
void WriteChosenFile(const QString& path, std::string_view bytes);

// Runs `dialog`; when the user chose a file, writes to it what `contents` makes for its path
// and returns the path. Empty when the user cancelled, and when making or writing the file
// failed, which the error box has shown.
QString SaveToChosenFile(QFileDialog& dialog,
                         const std::function<std::string(const QString& path)>& contents);

} // namespace mirovar
