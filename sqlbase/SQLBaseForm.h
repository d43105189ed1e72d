#pragma once
// The SQL processing window: a shell over TSQLBaseRun. Its connection group (GroupBox1, the
// one the query translation window has too) holds the connection settings, the connection
// string made from them and the two pickers; the window hands the run a source of the two
// stored values and shows the log and the tree with database names that come back.

#include "sqlbase/BaseInfo.h"
#include "sqlbase/ConnectionGroup.h"
#include "sqlbase/RunResultsForm.h"
#include "sqlbase/stored/InfobaseSource.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QStandardItemModel;

namespace mirovar {

class TfrmSQLBase : public TfrmRunResults {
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
    // The record a run logs and names its tree by: the list's record while the server and
    // database boxes match it (or are both empty), else one made from the boxes.
    TBaseInfo RecordInEffect() const;
    // The SQL windows open now, the first opened first; the query translation window
    // offers their connections.
    static std::vector<TfrmSQLBase*> OpenWindows();
    // A file infobase named by its .1CD file (or the folder holding its 1Cv8.1CD): the group
    // shows the path with a picker instead of the server's boxes, as for a file infobase of
    // the list.
    void SetInfobaseFile(const QString& path);

    // A processing run over `source` on the window's thread, as "Обработка" runs it over the
    // server on a thread of its own: the log emptied, the tree rebuilt, the buttons enabled
    // at the end. Errors other than a failed connection pass on; the window keeps what the
    // run got to.
    void RunWith(TInfobaseSource& source);

    // Where the stream dump goes: the per-user data folder; empty when there is none.
    static QString DumpFolder();

    // Handlers. The changes of the group's boxes rebuild its connection string. Those of the
    // buttons throw; their signal connections show what they throw in the error box.
    void EditServerChange();
    void EditBaseNameChange();
    void EditSQLuserChange();
    void EditPasswordChange();
    void cbUseTrustedConnectionClick();
    void cmbServerKindChange();
    void btnSelectServerClick();
    void btnSelectBaseClick();
    void btnProcessClick() override;
    // The views script on the page "Скрипт": against the columns of the infobase of the last
    // "Обработка", read through its connection opened again, in the dialect of its server;
    // after a run over another source, from the standard layout in the dialect of the kind.
    void btnCreateViewClick() override;

    QFrame* Panel3 = nullptr;
    QLabel* LBaseName = nullptr;
    QLabel* LBaseDestination = nullptr;
    // The connection controls (EditServer, cbUseTrustedConnection, ...) are its members; the
    // label of the kind of server, LabelKind, is named Label6 here.
    TConnectionGroup* GroupBox1 = nullptr;
    QCheckBox* cbExtractStreams = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* fneXML = nullptr;
    QCheckBox* cbAnalizeMetadata = nullptr;
    QStandardItemModel* memDataAdded = nullptr;
    QFrame* Panel1 = nullptr;

protected:
    TRunSource SourceOfRun() const override;

private:
    // The labels over the group follow the record in effect.
    void UpdateBaseLabels();
    void FormCreate();
    // The file infobase's record with the path the group holds now; throws when it is empty.
    TBaseInfo FileBaseInfo() const;
    QWidget* MakeGroupBox1();
    QWidget* MakePanel2();
    // Where the run writes the stream dump; empty when the option is off.
    std::string StreamDumpFolder() const;

    TBaseInfo baseInfo_;
    bool hasRecord_ = false;
    // The file the record names, as the group showed it first.
    QString recordFile_;
    // The source of the last run through "Обработка" that ended; replacing it disconnects.
    std::shared_ptr<TInfobaseSource> source_;
};

} // namespace mirovar
