#pragma once

#include "datamodules/SingleCD.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace tessaro {
class DataSource;
}

// Fourth data module of the chain, for master-detail programs: the body
// dataset cdsBody1 nested in the master's rows, its keys paired with the
// master's, sequence numbers of new body rows, the master following body
// changes, body order and title sorting, the body's data rights, the record
// counters and the export of master key with body rows.
struct ExportColumn;
struct ExportOutcome;
class ExportCellSink;

class TdmDouble : public TdmSingle
{
    Q_OBJECT
public:
    static constexpr const char *Placeholder = "~~~~~~~~~~~~~~~~~~~~";
    // The sheet's rows below its header in the plain body export.
    static constexpr int PlainRowLimit = 65535;
    // The column names of a key list: "TH001 X,TH002" -> TH001, TH002.
    static QStringList KeyNames(const QString &list);

    explicit TdmDouble(QObject *owner);
    ~TdmDouble() override;

    tessaro::ClientDataSet *cdsBody1() const { return m_body; }
    tessaro::DataSource *dsBody1() const { return m_dsBody; }
    tessaro::ClientDataSet *cdsBodyColor() const { return m_bodyColor; }
    tessaro::DataSource *dsBodyColor() const { return m_dsBodyColor; }
    tessaro::ClientDataSet *BodyClone() const { return m_clone.get(); }

    bool OpenMaster() override;
    bool CanChangeRecord() override;
    // The master's and the body's audit columns alike.
    void ShowAuditColumns(tessaro::ClientDataSet *dataSet, bool visible);

    // ---- keys and numbering
    const QString &BodyKeyList() const { return m_bodyKeys; }
    void SetBodyKeyList(const QString &keys);
    const QString &SequenceField() const { return m_sequenceField; }
    bool IsSeq() const { return m_isSeq; }
    void SetIsSeq(bool on) { m_isSeq = on; }
    bool MasterFollowsBody() const { return m_masterFollows; }
    void SetMasterFollowsBody(bool on) { m_masterFollows = on; }
    // Master key column -> body column, by position, each entry cut at its first blank.
    QList<QPair<QString, QString>> KeyPairs() const;
    // One past the largest number in the body, as wide as its column; a
    // number wider than the column is refused with a message (silent abort).
    QString NextSequenceNumber(const QString &fieldName);
    void FillBodyKeys();
    bool CloneBody();

    // ---- order
    const QString &DefaultBodyOrder() const { return m_defaultOrder; }
    // Takes the body's present order as its default ("IndexName=..." or "IndexFieldNames=...").
    void CaptureDefaultBodyOrder();
    const QString &RememberedBodyOrder() const { return m_rememberedOrder; }
    void RememberBodyOrder();
    bool RestoreBodyOrder();
    void SortBodyByColumn(const QString &fieldName);
    const QString &SortedBodyField() const { return m_sortedField; }
    bool BodySortedAscending() const;
    bool AllowBodyTitleSort() const { return m_allowTitleSort; }
    void SetAllowBodyTitleSort(bool on) { m_allowTitleSort = on; }

    // ---- counters of the status bar, panels 2 and 3
    const QString &CounterCaption() const { return m_counterCaption; }
    const QString &CounterText() const { return m_counterText; }

    // ---- exports of master key and body
    bool ExportBodyFormatted(tessaro::ClientDataSet *master, tessaro::ClientDataSet *body, QWidget *window);
    bool ExportBodyPlain(tessaro::ClientDataSet *master, tessaro::ClientDataSet *body, QWidget *window);
    // Rows per sheet for the body exports (the last rows go to further sheets).
    int BodyRowLimit() const { return m_bodyRowLimit; }
    void SetBodyRowLimit(int rows) { m_bodyRowLimit = rows; }

    // ---- window hooks
    // The window's record check of a body row; false refuses the post.
    void SetBodyCheck(std::function<bool(tessaro::ClientDataSet &)> check) { m_bodyCheck = std::move(check); }
    // Defaults of a new body row from the layout and the user-defined columns.
    void SetBodyDefaults(std::function<void(tessaro::ClientDataSet &)> f) { m_bodyDefaults = std::move(f); }
    // Moves the body grid to its first editable column.
    void SetBodyGridStart(std::function<void()> f) { m_bodyGridStart = std::move(f); }
    // Which page shows what: the head page's browse grid, the body page.
    void SetPageQuery(std::function<bool()> headShowsGrid, std::function<bool()> bodyPageShown);
    // Head columns that body formulas use changed: the body columns they
    // feed and how to compute one for the current body row.
    void SetAffectedBodyColumns(const QStringList &columns) { m_affected = columns; }
    const QStringList &AffectedBodyColumns() const { return m_affected; }
    void SetBodyFormula(std::function<tessaro::Variant(tessaro::ClientDataSet &, const QString &)> f)
    {
        m_formula = std::move(f);
    }

Q_SIGNALS:
    void CountersChanged(const QString &caption, const QString &counter);
    void BodyDataChanged();

protected:
    void MainAfterOpen(tessaro::ClientDataSet &dataSet) override;
    void AfterColourCompanionOpen() override;
    // Hooks a program may fill: prepare a body row before it is posted,
    // and refuse it.
    virtual void BodyPrepare(tessaro::ClientDataSet &body);
    virtual bool BodyRefused(tessaro::ClientDataSet &body);

    virtual void BodyAfterOpen(tessaro::ClientDataSet &body);
    virtual void BodyAfterEdit(tessaro::ClientDataSet &body);
    virtual void BodyBeforePost(tessaro::ClientDataSet &body);
    virtual void BodyAfterPost(tessaro::ClientDataSet &body);
    virtual void BodyAfterDelete(tessaro::ClientDataSet &body);
    virtual void BodyAfterScroll(tessaro::ClientDataSet &body);
    virtual void BodyNewRecord(tessaro::ClientDataSet &body);
    virtual void BodyReconcileError(tessaro::ClientDataSet &dataSet, const tessaro::UpdateError &error,
        tessaro::DeltaKind kind, tessaro::ReconcileAction &action);
    void MainAfterScroll(tessaro::ClientDataSet &main);
    void MainAfterPost(tessaro::ClientDataSet &main);

private:
    void bindBody();
    void copyMasterKeys(tessaro::ClientDataSet &body);
    bool checkBodyRights();
    void showHeadCounter();
    void showBodyCounter();
    void setCounters(const QString &captionKey, const QString &captionDefault, int position, qint64 total);
    void resyncMaster();
    void recomputeBodyFormulas();
    QString langText(const QString &section, const QString &key, const QString &fallback) const;
    // Names of the master columns the master key names (for the exports).
    QList<tessaro::Field *> masterKeyColumns(tessaro::ClientDataSet &master) const;
    qint64 countBodyRows(tessaro::ClientDataSet &master, tessaro::ClientDataSet &body) const;
    void showLimitMessage(int limit, qint64 total) const;
    // Both datasets held, every master's body rows below the header, sheet
    // after sheet past the row limit, under a cancellable progress window.
    ExportOutcome writeBodyRows(tessaro::ClientDataSet &master, tessaro::ClientDataSet &body, QWidget *window,
        const QList<ExportColumn> &columns, ExportCellSink &sink);
    // The master's key columns, then the body's shown columns.
    QList<ExportColumn> bodyExportColumns(tessaro::ClientDataSet &master, tessaro::ClientDataSet &body) const;

    tessaro::ClientDataSet *m_body;
    tessaro::DataSource *m_dsBody;
    tessaro::ClientDataSet *m_bodyColor;
    tessaro::DataSource *m_dsBodyColor;
    std::unique_ptr<tessaro::ClientDataSet> m_clone;

    QString m_bodyKeys;
    QString m_sequenceField;
    bool m_isSeq = true;
    bool m_masterFollows = true;
    QString m_defaultOrder;
    QString m_rememberedOrder;
    QString m_sortedField;
    bool m_allowTitleSort = true;
    int m_bodyRowLimit = 1048575;

    QString m_counterCaption;
    QString m_counterText;
    QStringList m_affected;

    std::function<bool(tessaro::ClientDataSet &)> m_bodyCheck;
    std::function<void(tessaro::ClientDataSet &)> m_bodyDefaults;
    std::function<void()> m_bodyGridStart;
    std::function<bool()> m_headShowsGrid;
    std::function<bool()> m_bodyPageShown;
    std::function<tessaro::Variant(tessaro::ClientDataSet &, const QString &)> m_formula;
};
