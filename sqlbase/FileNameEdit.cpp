/*
 * Gives a line edit a trailing browse action that opens a file dialog and writes the confirmed
 * path back as the box's text. Browse runs the dialog that MakeDialog builds afresh from the
 * filters, title and text held at that moment, so a change to them shows at the next click.
 * FileChosen is emitted after an accepted dialog, not when the text is typed or set from code.
 */
#include "sqlbase/FileNameEdit.h"

#include "widgets/AppIcons.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>

namespace mirovar {

TFileNameEdit::TFileNameEdit(QWidget* parent) : QLineEdit(parent) {
    QAction* browse = addAction(BrowseIcon(), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("browse"));
    browse->setToolTip(QStringLiteral("Выбрать файл"));
    connect(browse, &QAction::triggered, this, &TFileNameEdit::Browse);
}

void TFileNameEdit::SetFilters(QList<TFilter> filters) {
    filters_ = std::move(filters);
}

std::unique_ptr<QFileDialog> TFileNameEdit::MakeDialog() {
    auto dialog = std::make_unique<QFileDialog>(window(), dialogTitle_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Captions alone, as the filters name them; "*.*" matches every file only on Windows, so
    // the patterns are given as this system reads them.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const TFilter& filter : filters_) {
        const QString patterns =
            filter.Patterns == QLatin1String("*.*") ? QStringLiteral("*") : filter.Patterns;
        filters << filter.Caption + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    dialog->setNameFilters(filters);
    // constFirst needs a non-empty list, so a box without filters skips the preselection.
    if (!filters.isEmpty()) dialog->selectNameFilter(filters.constFirst());
    // With "/data/metadata" in the box the dialog opens in /data with "metadata" selected; a
    // relative path is resolved against the working directory.
    if (!text().isEmpty()) {
        const QFileInfo current(text());
        dialog->setDirectory(current.absolutePath());
        dialog->selectFile(current.fileName());
    }
    return dialog;
}

void TFileNameEdit::Browse() {
    const std::unique_ptr<QFileDialog> dialog = MakeDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    setText(dialog->selectedFiles().constFirst());
    emit FileChosen();
}

} // namespace mirovar
