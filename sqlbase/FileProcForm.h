#pragma once
// The stream-file window: the two values of an infobase saved as files (the `config` value as
// stored, still compressed, and the `DBnames` value), as the stream dump of the SQL window,
// `mirovar-cli sql --dump` or a DBA's own export writes them, processed as the SQL window
// processes them read from the server. Without a server the views script takes the standard
// layout of the tables, for the server kind chosen on its page.

#include "sqlbase/RunResultsForm.h"
#include "sqlbase/odbc/ConnectionString.h"

#include <QString>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;

namespace mirovar {

class TFileNameEdit;

class TfrmFileProc : public TfrmRunResults {
    Q_OBJECT
public:
    static constexpr int kMetadataWidth = 549;
    static constexpr int kDBNamesWidth = 547;
    static constexpr int kPanel1Height = 105;

    explicit TfrmFileProc(QWidget* parent = nullptr);
    ~TfrmFileProc() override;

    // Puts the paths into the two boxes.
    void SetFiles(const QString& metadata, const QString& dbnames);

    // Reads both files and runs the processing from "Получаем метаданные" on; a file that is
    // not named or cannot be read is an error naming it.
    void btnProcessClick() override;
    // The views script from the standard layout, for the kind chosen in cmbServerKind.
    void btnCreateViewClick() override;
    void cmbServerKindChange();

    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    TFileNameEdit* fneMetadata = nullptr;
    QLabel* Label2 = nullptr;
    TFileNameEdit* fneDBNames = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cmbServerKind = nullptr;
    // The same choice on the page "Запрос".
    QComboBox* cmbQueryKind = nullptr;
    QFrame* Panel2 = nullptr;

protected:
    TRunSource SourceOfRun() const override;
    TServerKind QueryDialect() const override;
    // Files dropped on a box go into it; elsewhere a file named like the DBnames stream goes
    // into its box and any other into the metadata box. With both boxes filled the window
    // processes them at once.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    TServerKind ServerKind() const;
};

} // namespace mirovar
