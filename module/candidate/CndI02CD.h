#pragma once

#include "datamodules/DoubleCD.h"

#include <QStringList>

class TfrmBase;

// The candidate data module: the talent pool's master columns (CNDTA) with
// their interview rows (CNDTH), their captions, kinds, widths, code lists and
// grid editors, the defaults of a new candidate and one check per column that
// needs one. It also writes the query result as a plain text file.
class TdmCndI02 : public TdmDouble
{
    Q_OBJECT
public:
    // RGB(255, 255, 175): an editor whose column must be filled.
    static constexpr unsigned RequiredColor = 11534335;

    explicit TdmCndI02(QObject *owner);
    ~TdmCndI02() override;

    // Captions from the module's language package (keys "sTA001" ...), in
    // the display characters; the defaults are the Chinese captions.
    void LocaliseCaptions();

    // The two duplicate checks before a post: an identity-card or passport
    // number that another candidate holds is refused with its message.
    // False after the message.
    bool CheckDuplicates();

    // Paints the identity editors of the owning window for identity type
    // "1" (domestic) or "2" (foreign): the number the type needs stands out.
    void ApplyIdentityType(const QString &type);
    // The identity number the current record needs: the passport (TA036) of a
    // foreign candidate, else the identity card (TA008).
    QString RequiredIdentityField() const;

    // The plain-text export of the query result: a header line and one line
    // per row, tab separated, in the data code page with CR LF, saved under
    // the user's export folder. `texts` are the window's six memo lines.
    bool ExportPlainText(tessaro::ClientDataSet *dataSet, QWidget *window, const QStringList &texts);
    // The lines the plain-text export writes, without saving them.
    QStringList PlainTextLines(tessaro::ClientDataSet *dataSet, QWidget *window, bool &ok);

    // ---- column checks, each the validation handler of its column
    void cdsMainTA001Validate(tessaro::Field &field);
    void cdsMainTA008Validate(tessaro::Field &field);
    void cdsMainTA010Validate(tessaro::Field &field);
    void cdsMainTA011Validate(tessaro::Field &field);
    void cdsMainTA012Validate(tessaro::Field &field);
    void cdsMainTA027Validate(tessaro::Field &field);
    void cdsMainTA032Validate(tessaro::Field &field);
    void cdsMainTA035Validate(tessaro::Field &field);

    // The interview rows open with their candidates, never before them.
    void OpenNestedDataSets() override;

protected:
    void NewRecordDefaults(tessaro::ClientDataSet &dataSet) override;
    void ReconcileError(tessaro::ClientDataSet &dataSet, const tessaro::UpdateError &error, tessaro::DeltaKind kind,
        tessaro::ReconcileAction &action) override;

private:
    void defineMaster();
    void defineBody();
    TfrmBase *window() const;
    // A warning with OK and Cancel; Cancel rejects the value.
    void warnOrReject(const QString &id, const QString &argument);
    // The candidate number that holds `value` in the check, other than the current one; empty when none.
    QString duplicateOf(const QString &checkId, const QString &fieldName);
    void fillName(tessaro::Field &field, const QString &table, const QString &nameField, int column);
};
