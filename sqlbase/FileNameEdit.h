#pragma once
// A file-name box with a browse button: the text is the path, the button opens a file dialog
// with the box's title and filters, the first filter selected.

#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;

namespace mirovar {

class TFileNameEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFileNameEdit(QWidget* parent = nullptr);

    // Each filter as a caption and the patterns it matches, as in "Метаданные|metadata".
    struct TFilter {
        QString Caption;
        QString Patterns;
    };
    void SetFilters(QList<TFilter> filters);
    const QList<TFilter>& Filters() const { return filters_; }
    void SetDialogTitle(const QString& title) { dialogTitle_ = title; }
    const QString& DialogTitle() const { return dialogTitle_; }

    // The dialog the button opens, set up with the title, the filters (shown by their
    // captions) and the box's path.
    std::unique_ptr<QFileDialog> MakeDialog();
    // Opens the dialog; a confirmed file becomes the text.
    void Browse();

    // Emitted after the dialog set the text.
    Q_SIGNAL void FileChosen();

private:
    QList<TFilter> filters_;
    QString dialogTitle_;
};

} // namespace mirovar
