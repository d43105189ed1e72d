#pragma once
// Qt's own file dialog in Russian whatever the system's locale: Qt's translations name the
// dialog's buttons and boxes, but its list of files takes the type of a file from untranslated
// texts ("Folder") and its dates from the system's locale ("19 Dec 2026" under the C locale).

class QFileDialog;

namespace mirovar {

// From now on every file dialog of the program that shows Qt's own widgets lists its files
// with Russian column titles, types, sizes and dates. Once is enough; later calls do nothing.
void InstallRussianFileDialogs();

// The same for one dialog; what the application's hook does when a dialog first shows.
void MakeFileDialogRussian(QFileDialog& dialog);

} // namespace mirovar
