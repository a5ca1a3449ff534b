/*
 * Handles attachments for the single-record window. A record's attachment key is its data module's
 * key field values joined by a separator. The attachment window is opened for that key through an
 * automation object. The keys that have attachments are loaded into a sorted list, so the attach
 * button can be drawn with or without attachments by a binary search. LoadAttachmentKeys fills
 * that list, and DeleteRecord removes a deleted record's key from it.
 */
#include "forms/SingleCF.h"

#include "AnnexComponent.h"

#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "session/Brokers.h"

#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::Variant;

QString TfrmSingle::LastStoredNumber() const
{
    return {};
}

QString TfrmSingle::AttachmentKeyText(const QString &separator)
{
    TdmBase *dm = dmBase();
    ClientDataSet *master = cdsMain();
    if (!dm || !master)
        return {};
    // Only while inserting with auto numbering is the numbered key taken from LastStoredNumber
    // instead of the field.
    const bool numbering = FormState() == fsInsert && dm->AutoNumber();
    QString text;
    // Empty names are skipped and names are trimmed. A key with no matching field still adds its
    // separator, so positions are kept. For example, keys "No, Line" with values A1 and 3 give
    // "A1||3||", chopped to "A1||3". With no keys the result is empty.
    const QStringList keys = dm->KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : keys) {
        const QString key = name.trimmed();
        if (numbering && key.compare(dm->AutoNumberField(), Qt::CaseInsensitive) == 0) {
            text += LastStoredNumber();
        } else if (const Field *field = master->findField(key)) {
            text += field->text();
        }
        text += separator;
    }
    text.chop(separator.size());
    return text;
}

void TfrmSingle::ShowAttachments()
{
    const QAction *last = Action(QStringLiteral("miLast"));
    if (!m_attachmentsAllowed || FormState() == fsInsert || !Brokers())
        return;
    // Outside edit mode, the window opens only while the miLast command is enabled.
    if (FormState() != fsEdit && !(last && last->isEnabled()))
        return;
    m_currentAttachmentKey = AttachmentKeyText(QStringLiteral("||"));
    TdmBase *dm = dmBase();
    // Field names use the same separator as the values, so "No,Line" becomes "No||Line".
    const QString keyFields = dm ? QString(dm->KeyFields()).replace(QLatin1Char(','), QStringLiteral("||")) : QString();

    // The window's texts come from this window's language package.
    QPointer<TfrmSingle> self(this);
    tessaro::annex::RegisterAnnex();
    // The lambda holds a guarded pointer, so once this window is gone it returns the built-in
    // text.
    const tessaro::annex::TextSource previous
        = tessaro::annex::SetTextSource([self](const QString &key, const QString &builtIn) {
              if (!self || !self->KlConverter())
                  return builtIn;
              const TCodeConverter *converter = self->KlConverter();
              return converter->ToScreenText(
                  ReadLangText(converter->DesignType(), QStringLiteral("TfrmAnnex"), key, builtIn));
          });
    // The deleter puts the previous text source back when this scope ends, including when a call
    // below throws.
    const std::unique_ptr<const tessaro::annex::TextSource, void (*)(const tessaro::annex::TextSource *)> restore(
        &previous, [](const tessaro::annex::TextSource *p) { tessaro::annex::SetTextSource(*p); });

    const tessaro::AutomationRef annex = tessaro::CreateOleObject(QLatin1String(tessaro::annex::ProgId));
    // "1": the user may add and remove the record's files; "0": only look.
    const QString mayChange = Rights().CanEdit() ? QStringLiteral("1") : QStringLiteral("0");
    // The arguments go in a fixed order: company, user, program code, record key, key field names
    // and the edit flag.
    annex->call(QStringLiteral("Init"),
        Variant::fromList({ Brokers()->CompanyId(), Brokers()->UserId(), GetProgramCode(), m_currentAttachmentKey,
            keyFields, mayChange }));
    // The window id is passed as the parent handle of the attachment window.
    annex->setProperty(QStringLiteral("ParentHandle"), qint64(winId()));
    annex->call(QStringLiteral("ShowModal"));
}

void TfrmSingle::LoadAttachmentKeys()
{
    // Cleared first, so with no brokers or a reply that is not an array, the list stays empty and
    // HasAttachments gives false.
    m_attachmentKeys.clear();
    if (!Brokers())
        return;
    // Asked of the attachment store itself rather than through client SQL:
    // client SQL may answer from a read snapshot older than a file just added.
    const Variant rows
        = Brokers()->CallCounter(QStringLiteral("AnnexKeys"), Variant::fromList({ Brokers()->ProgramCode() }));
    if (!rows.isArray())
        return;
    for (const Variant &row : rows.toList())
        m_attachmentKeys.append(row.isArray() && row.length() > 0 ? row.at(row.lowBound()).toString() : row.toString());
    if (!m_attachmentKeys.isEmpty())
        std::sort(m_attachmentKeys.begin(), m_attachmentKeys.end());
}

bool TfrmSingle::HasAttachments()
{
    const QString key = AttachmentKeyText(QStringLiteral("||"));
    // The key is rebuilt from the current record on each call. binary_search relies on the list
    // staying sorted, which LoadAttachmentKeys and the erase in DeleteRecord both keep.
    return std::binary_search(m_attachmentKeys.cbegin(), m_attachmentKeys.cend(), key);
}

QIcon TfrmSingle::AttachmentIcon(bool hasAttachments)
{
    // A paper clip; with attachments it is drawn in colour on a marked sheet.
    QPixmap image(24, 24);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The yellow sheet appears only with attachments. The clip is drawn either way, blue with
    // attachments and grey without.
    if (hasAttachments) {
        p.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
        p.setBrush(QColor(0xff, 0xe0, 0x80));
        p.drawRoundedRect(QRectF(3.5, 2.5, 17, 19), 2, 2);
    }
    QPainterPath clip;
    clip.moveTo(15, 7);
    clip.lineTo(15, 17);
    clip.arcTo(QRectF(9, 14, 6, 6), 0, -180);
    clip.lineTo(9, 5);
    clip.arcTo(QRectF(9, 2, 8, 6), 180, -180);
    clip.lineTo(17, 16);
    p.setPen(
        QPen(hasAttachments ? QColor(0x00, 0x50, 0xb0) : QColor(0x70, 0x70, 0x70), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    p.end();
    return QIcon(image);
}

void TfrmSingle::ShowAttachmentState(QAbstractButton *button)
{
    if (!button)
        return;
    const bool has = HasAttachments();
    button->setIcon(AttachmentIcon(has));
    // The state is also kept as a dynamic property on the button.
    button->setProperty("hasAttachments", has);
}

bool TfrmSingle::DeleteRecord(bool ask)
{
    // Taken before the delete, while the record is still current.
    const QString key = AttachmentKeyText(QStringLiteral("||"));
    const bool deleted = TfrmBase::DeleteRecord(ask);
    if (!deleted)
        return false;
    m_currentAttachmentKey.clear();
    // The server removed them with the record already; this catches rows
    // kept under another spelling of the key. Its failure changes nothing.
    if (Brokers()) {
        // Quotes in the key are doubled, so O'Brien goes into the statement as O''Brien.
        const QString sql = QStringLiteral(" DELETE FROM ATTACH  WHERE Parent = '") + Brokers()->ProgramCode()
            + QStringLiteral("' ") + QStringLiteral("       AND CompanyID = '") + Brokers()->CompanyId()
            + QStringLiteral("' ") + QStringLiteral("       AND KeyValues = '")
            + QString(key).replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("' ");
        try {
            Brokers()->CallCounter(
                QStringLiteral("TransactionSQL"), Variant::fromList({ Variant::fromList({ sql }), QString() }));
        } catch (const std::exception &e) {
            // A failure is only written as an alert; the delete still counts as done.
            WriteAlert(QStringLiteral("SingleCF-Attach"), tessaro::messageOf(e), QLatin1Char('D'));
        }
    }
    // Removes one matching entry, and the list stays sorted.
    const auto at = std::lower_bound(m_attachmentKeys.begin(), m_attachmentKeys.end(), key);
    if (at != m_attachmentKeys.end() && *at == key)
        m_attachmentKeys.erase(at);
    AfterMasterScroll(cdsMain());
    return true;
}
