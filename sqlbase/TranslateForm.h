#pragma once
// The query translation window: the connection group of the SQL window, the names of a
// table of statements (a trace saved to a table), of its column with the text and of its
// column for the translation. "Обработка" reads the infobase's own config and params as a
// processing run does, then translates the table in place (TranslateTraceTable).

#include "sqlbase/TraceTranslate.h"
#include "widgets/CustomMDIChildForm.h"

#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QString;

namespace mirovar {

class TConnectionGroup;
class TfrmSQLBase;

class TfrmTranslate : public TfrmCustomMDIChild {
    Q_OBJECT
public:
    // The outer height as declared; the width is the base form's.
    static constexpr int kHeight = 301;

    explicit TfrmTranslate(QWidget* parent = nullptr);
    ~TfrmTranslate() override;

    TConnectionGroup* Connection() const { return connection_; }
    // The three names as typed (Windows-1251).
    TTraceTableNames TableNames() const;
    // What the last processing wrote: the number of rows; -1 before one ended.
    long long TranslatedRows() const { return translatedRows_; }

    // The SQL windows open with a server's connection, the first opened first; the window
    // opens with the last one's and offers each under btnTakeConnection.
    static std::vector<TfrmSQLBase*> ConnectedSQLWindows();
    // "srv / base (PostgreSQL)".
    static QString ConnectionCaption(const TfrmSQLBase& window);
    // The kind, boxes and connection string of `window`, as if typed here.
    void TakeConnectionOf(const TfrmSQLBase& window);

    // Handlers. Those of the buttons throw; their signal connections show what they throw
    // in the error box.
    void EditServerChange();
    void EditBaseNameChange();
    void EditSQLuserChange();
    void EditPasswordChange();
    void cbUseTrustedConnectionClick();
    void btnSelectServerClick();
    void btnSelectBaseClick();
    void btnProcessClick();
    void btnCloseClick();

    QLabel* Label5 = nullptr;
    QLineEdit* EditTableName = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* EditDBNameField = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit1CName = nullptr;
    QProgressBar* StatusBar1 = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btnProcess = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnTakeConnection = nullptr;

private:
    void FormCreate();

    TConnectionGroup* connection_ = nullptr;
    bool running_ = false;
    long long translatedRows_ = -1;
};

} // namespace mirovar
