#pragma once
// The server picker: the servers the driver manager finds on the network, or those the
// user has configured, one of which the user chooses.

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QFrame;
class QListWidget;
class QPushButton;

namespace mirovar {

class TSearchSQLServerForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 276;
    static constexpr int kClientHeight = 183;

    // Lists ServerPickerEntries(); the enumeration runs here, before the dialog is shown.
    explicit TSearchSQLServerForm(QWidget* parent = nullptr);
    // Lists `entries` (Windows-1251).
    TSearchSQLServerForm(const std::vector<std::string>& entries, QWidget* parent);

    // The text of the selected entry; empty when none is selected.
    QString SelectedServer() const;
    void lbServersDblClick();

    QListWidget* lbServers = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void FormCreate(const std::vector<std::string>& entries);
};

// The layout both pickers share: the list above a bottom panel with "Применить" and
// "Отмена", a fixed client size, the first entry selected once filled.
void LayOutPicker(QDialog& dialog, QListWidget*& list, QFrame*& panel, QPushButton*& ok,
                  QPushButton*& cancel, int clientWidth, int clientHeight);
// Replaces the entries of `list` (Windows-1251) and selects the first one, if any.
void FillPickerList(QListWidget& list, const std::vector<std::string>& entries);

} // namespace mirovar
