#pragma once
// The SQL processing window: a shell over TSQLBaseRun. The window holds the connection
// settings and the connection string made from them, opens the two pickers, hands the run
// a source of the two stored values and shows the log and the tree with database names
// that come back.

#include "baselist/BaseInfo.h"
#include "sqlbase/ConnectionString.h"
#include "sqlbase/InfobaseSource.h"
#include "sqlbase/SQLBaseRun.h"
#include "widgets/AppIcons.h"
#include "widgets/CustomMDIChildForm.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeView;

namespace mirovar {

class TDisplayTreeModel;

// The message box of the SQL windows for what needs the user's attention: the stop icon,
// an OK button, the application title and the text. Replaceable, so tests can see what
// would be shown.
using TMessagePresenter = std::function<void(const QString& text)>;
void SetMessagePresenter(TMessagePresenter presenter);
void ShowMessageBox(QWidget* parent, const QString& text);

class TfrmSQLBase : public TfrmCustomMDIChild {
    Q_OBJECT
public:
    // Outer size as declared; the frame's action makes it 550 high.
    static constexpr int kWidth = 550;
    static constexpr int kHeight = 571;

    explicit TfrmSQLBase(QWidget* parent = nullptr);
    ~TfrmSQLBase() override;

    // The infobase chosen in the infobase list; the labels show its name and location. The
    // boxes are left as they are.
    void SetBaseInfo(const TBaseInfo& info);
    const TBaseInfo& BaseInfo() const { return baseInfo_; }

    // Fills the kind and the boxes, each change rebuilding the connection string as typing
    // would. Windows-1251.
    void SetConnectionSettings(const TConnectionSettings& settings);
    // What the kind and the boxes hold now. Windows-1251.
    TConnectionSettings ConnectionSettings() const;
    const TOdbcDrivers& Drivers() const { return drivers_; }

    // Replaces the text of EditConnectionStr with the one made from the settings.
    void BuildConnectionString();
    // "hh.mm.ss.zzz", a tab, a blank and the text, as the last line of the log.
    void AddLog(const QString& text);
    QStringList LogLines() const;

    // A processing run over `source`, as "Обработка" runs it over the server: the log
    // emptied, the tree rebuilt, the buttons enabled at the end. Errors other than a failed
    // connection pass on; the window keeps what the run got to.
    void RunWith(TInfobaseSource& source);
    bool Running() const { return running_; }
    const TSQLBaseRun& Run() const { return run_; }
    TDisplayTreeModel* TreeModel() const { return model_; }

    // Where the stream dump goes: the per-user data folder; empty when there is none.
    static QString DumpFolder();

    // Handlers. Those of the buttons throw; their signal connections show what they throw
    // in the error box.
    void EditServerChange();
    void EditBaseNameChange();
    void EditSQLuserChange();
    void EditPasswordChange();
    void cbUseTrustedConnectionClick();
    void cmbServerKindChange();
    void btnSelectServerClick();
    void btnSelectBaseClick();
    void btnProcessClick();
    void btnExportClick();
    void btnCreateViewClick();
    void btnCloseClick();
    void btnSaveClick();

    QFrame* Panel3 = nullptr;
    QLabel* LBaseName = nullptr;
    QLabel* LBaseDestination = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EditServer = nullptr;
    QToolButton* btnSelectServer = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cmbServerKind = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EditBaseName = nullptr;
    QToolButton* btnSelectBase = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EditSQLuser = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* EditPassword = nullptr;
    QCheckBox* cbUseTrustedConnection = nullptr;
    QLineEdit* EditConnectionStr = nullptr;
    QCheckBox* cbExtractStreams = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* fneXML = nullptr;
    QCheckBox* cbAnalizeMetadata = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabTree = nullptr;
    QTreeView* tv = nullptr;
    QWidget* TabLog = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QWidget* TabAdded = nullptr;
    QTableView* DBGridAdded = nullptr;
    QStandardItemModel* memDataAdded = nullptr;
    QWidget* TabScript = nullptr;
    QPlainTextEdit* reScript = nullptr;
    QPushButton* btnSave = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btnProcess = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnCreateView = nullptr;
    QPushButton* btnClose = nullptr;
    QProgressBar* StatusBar1 = nullptr;
    QFileDialog* SaveDialog = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    QWidget* MakeGroupBox1();
    QWidget* MakePanel2();
    QWidget* MakePanel1();
    // The picture of a node: 0 when its record's first flag is set, 1 otherwise.
    QIcon NodePicture(const TDisplayNode& node) const;
    void ShowTree();

    TBaseInfo baseInfo_;
    TOdbcDrivers drivers_;
    TSQLBaseRun run_;
    // The source of the last run through "Обработка"; replacing it disconnects.
    std::unique_ptr<TInfobaseSource> source_;
    TDisplayTreeModel* model_ = nullptr;
    std::array<QIcon, TreePictureCount> ImageList1;
    bool running_ = false;
    bool closeRequested_ = false;
};

} // namespace mirovar
