#pragma once

#include <QString>
#include <QtGlobal>

// A user's rights for one program: the 64-position rights set built from the
// server's rights text, and the command flags derived from it.
class TProgramRights
{
public:
    enum class FieldGroup { None, ReadOnly, Full };

    TProgramRights();

    // Positions 0..14 and 22..59, the value a form starts with.
    static quint64 InitialSet();

    quint64 RightsSet() const { return m_set; }
    bool Has(int position) const { return position >= 0 && position < 64 && (m_set >> position) & 1u; }

    // Builds the set from POWER_DATA; false when power is empty (then only
    // positions 15 to 29 remain and every command right is off).
    bool SetRights(const QString &power, const QString &groups, const QString &extra);
    // Recomputes the command flags from the set.
    void DeriveCommandRights();
    // Re-derives the record-dependent flags for a record's creator and group
    // (only while position 31 is set), then the command flags.
    void RecordRights(const QString &creator, const QString &recordGroup, const QString &userId);

    const QString &GroupList() const { return m_groups; }
    const QString &ExtraRights() const { return m_extra; }

    bool CanAdd() const { return m_canAdd; }
    bool CanQuery() const { return m_canQuery; }
    bool CanEdit() const { return m_canEdit; }
    bool CanDelete() const { return m_canDelete; }
    bool CanConfirm() const { return m_canConfirm; }
    bool CanUnconfirm() const { return m_canUnconfirm; }
    bool CanPrint() const { return m_canPrint; }
    bool CanVoid() const { return m_canVoid; }
    bool CanSubmit() const { return m_canSubmit; }
    // Field groups: full and read-only can both hold.
    bool FieldGroupAFull() const { return Has(32); }
    bool FieldGroupAReadOnly() const { return Has(34); }
    bool FieldGroupBFull() const { return Has(33); }
    bool FieldGroupBReadOnly() const { return Has(35); }
    bool FieldGroupAVisible() const { return Has(32) || Has(34); }
    bool FieldGroupBVisible() const { return Has(33) || Has(35); }

private:
    void setPosition(int position) { m_set |= quint64(1) << position; }
    void takeRecordFlags(int edit, int del, int confirm, int unconfirm, int voidPosition);

    quint64 m_set;
    QString m_groups;
    QString m_extra;
    bool m_canAdd = false;
    bool m_canQuery = false;
    bool m_canEdit = false;
    bool m_canDelete = false;
    bool m_canConfirm = false;
    bool m_canUnconfirm = false;
    bool m_canPrint = false;
    bool m_canVoid = false;
    bool m_canSubmit = false;
};
