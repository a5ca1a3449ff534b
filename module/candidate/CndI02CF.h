#pragma once

#include "forms/DoubleCF.h"

#include <QStringList>

class QGridLayout;
class QMenu;
class QPlainTextEdit;
class TdmCndI02;
class TFDbCheckBox;
class TKlDBComboBox;
class TKlDBEdit;

// The candidate-entry window: enter the basic information of the talent
// pool. The head panel and three record pages edit the candidate, the body
// grid under them shows the interview rows; a drop-down starts the programs
// that hold the rest of the candidate's file.
class TfrmCndI02 : public TfrmDouble
{
    Q_OBJECT
public:
    // Programs of the related-information menu, by menu item.
    struct RelatedProgram {
        const char *item;
        const char *caption;
        const char *program;
    };
    static const QList<RelatedProgram> &RelatedPrograms();

    explicit TfrmCndI02(QWidget *owner = nullptr);
    ~TfrmCndI02() override;

    TdmCndI02 *dmCndI02() const;

    void DefineFields() override;
    void LoadClientSettings() override;
    void LoadRights() override;
    void UpdateCommands() override;
    bool BeginAdd(bool clearKept) override;
    bool BeginEdit() override;
    bool CheckRequired(tessaro::ClientDataSet *dataSet) override;
    void HandleF2(int &key, QWidget *control) override;

    // Starts the related program `programCode` for the current candidate.
    int RunRelated(const QString &programCode);
    // The condition that selects the current candidate in a related program.
    QString RelatedCondition() const;
    // The texts of the plain-text export, one per line of memLNG.
    QStringList ExportTexts() const;
    // "导入资料": the import window over this window's data module.
    void OpenImport();

protected:
    void FormClose(TCloseAction &action) override;

private:
    void buildHeadPanel();
    void buildPages();
    void buildFirstDataPage();
    void buildSecondDataPage();
    void buildCommands();
    void buildGridEditors();
    // The graduation date editor follows the check box.
    void chkTA042Click();
    void followGraduation(bool clear);
    void paintIdentity();
    void lookup(QWidget *control, const QString &column);

    TKlDBEdit *addEdit(QGridLayout *grid, int row, int column, const char *field, const char *caption,
        const char *lookupHint = nullptr);

    TFDbCheckBox *m_chkTA042 = nullptr;
    TKlDBComboBox *m_cboTA035 = nullptr;
    QPlainTextEdit *m_memLNG = nullptr;
    QMenu *m_pmPeopleMd = nullptr;
};
