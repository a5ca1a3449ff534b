// TfrmDouble: the record commands over head and body, the re-read, printing
// and the message centre.
#include "forms/DoubleCF.h"

#include "controls/FDBGrid.h"
#include "core/Automation.h"
#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/EditState.h"
#include "datamodules/FieldWriter.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "session/Brokers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

namespace {

// Key values of these kinds go into a condition unquoted.
bool unquotedKind(FieldType type)
{
    // Bytes counts as unquoted along with the numeric kinds; every other kind, text and dates
    // included, is quoted by the callers.
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Float:
    case FieldType::Bytes:
        return true;
    default:
        return false;
    }
}

QString quoted(const QString &value)
{
    // Doubles each embedded quote, the SQL way, then wraps the text: O'Neil becomes 'O''Neil'.
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Prefixes the whole text sent to the message centre; LinkBase starts the query link inside it.
const char *const LinkScheme = "tessaro:";
const char *const LinkBase = "tessaro://erp/";

} // namespace

// ---- opening

void TfrmDouble::OpenByCondition(ClientDataSet *dataSet, const QString &condition, const QString &order)
{
    // The base opens the data set first; the body work below applies only when that data set is
    // this window's master.
    TfrmSingle::OpenByCondition(dataSet, condition, order);
    TdmDouble *dm = dmDouble();
    if (!dm || dataSet != cdsMain())
        return;
    ClientDataSet *body = dm->cdsBody1();
    try {
        // A nested body, one with a dataSetField, that is still closed is opened once the master
        // is open.
        if (!body->isActive() && body->dataSetField() && dataSet->isActive())
            body->open();
        if (body->isActive() && body->indexName().isEmpty() && body->indexFieldNames().isEmpty()) {
            // Without an order of its own the body follows its own key.
            const QString own = TdmDouble::KeyNames(dm->BodyKeyList()).value(dm->KeyPairs().size());
            if (!own.isEmpty()) {
                body->setIndexFieldNames(own);
                // The body clone takes the same order when it is open, so both list rows alike.
                if (dm->BodyClone()->isActive())
                    dm->BodyClone()->setIndexFieldNames(own);
            }
        }
    } catch (const std::exception &e) {
        // A failure is written as an alert and not raised, so the master stays open and the body
        // order below is still remembered.
        WriteAlert(Brokers() ? Brokers()->ProgramCode() : QString(), tessaro::messageOf(e), QLatin1Char('D'));
    }
    // Records the body's current order, which restoreBodyOrderIfBare later puts back.
    dm->RememberBodyOrder();
}

void TfrmDouble::restoreBodyOrderIfBare()
{
    ClientDataSet *body = cdsBody1();
    // Only a body that has neither an index name nor index fields gets the remembered order back.
    if (body && body->isActive() && body->indexName().isEmpty() && body->indexFieldNames().isEmpty())
        dmDouble()->RestoreBodyOrder();
}

void TfrmDouble::recloneBody()
{
    TdmDouble *dm = dmDouble();
    // A missing data module counts as a failed clone too, and the exception ends the running
    // command.
    if (!dm || !dm->CloneBody())
        throw tessaro::Exception(QStringLiteral("Copy Body Clone Error!!"));
}

void TfrmDouble::stepMaster()
{
    ClientDataSet *master = cdsMain();
    if (!master || !master->isActive() || master->isEmpty())
        return;
    // The scroll events refresh body, counters and the attachment image.
    master->first();
    master->next();
    if (!master->bof())
        master->prior();
}

// A new master result: the body follows its first document.
void TfrmDouble::reopenBody()
{
    ClientDataSet *body = cdsBody1();
    if (body && body->dataSetField()) {
        // Closing and reopening a nested body makes it re-read the rows of the current master.
        body->close();
        body->open();
    }
    stepMaster();
}

void TfrmDouble::stepBody()
{
    ClientDataSet *body = cdsBody1();
    if (!body || !body->isActive() || body->isEmpty())
        return;
    // While the controls are held back, the body goes to its first row and returns to the saved
    // bookmark, so the user's row is kept if it is still valid.
    ControlsHeldBack held(*body);
    const tessaro::Bookmark mark = body->bookmark();
    body->first();
    if (mark != tessaro::NoBookmark && body->bookmarkValid(mark))
        body->gotoBookmark(mark);
}

// ---- record commands

bool TfrmDouble::BeginAdd(bool clearKept)
{
    TdmDouble *dm = dmDouble();
    // Numbers left from an earlier save are dropped, so PrintRecord stops substituting them.
    m_storedNumber.clear();
    m_shownNumber.clear();
    const bool added = TfrmSingle::BeginAdd(clearKept);
    ArrangePages();
    ClientDataSet *body = cdsBody1();
    // The body is opened even when the base refused the add, as long as it is nested and the
    // master is open.
    if (body && !body->isActive() && body->dataSetField() && cdsMain()->isActive())
        body->open();
    if (added) {
        m_imgConfirm->clear();
        SetBodyEditing(true, true);
        UpdateCommands();
        restoreHeadHeight();
        restoreBodyOrderIfBare();
    }
    // The clone is rebuilt whenever a data module exists, even after a refused add; a failed clone
    // raises after the add has begun.
    if (dm)
        recloneBody();
    return added;
}

bool TfrmDouble::BeginEdit()
{
    m_storedNumber.clear();
    m_shownNumber.clear();
    const bool edited = TfrmSingle::BeginEdit();
    ArrangePages();
    if (edited) {
        SetBodyEditing(true, true);
        UpdateCommands();
        restoreBodyOrderIfBare();
        recloneBody();
    }
    // The body is stepped whether or not the edit began.
    stepBody();
    return edited;
}

bool TfrmDouble::DeleteRecord(bool ask)
{
    bool deleted = false;
    try {
        deleted = TfrmSingle::DeleteRecord(ask);
    } catch (const tessaro::EAbort &) {
        throw;
    } catch (const std::exception &e) {
        WriteAlert(Brokers() ? Brokers()->ProgramCode() : QString(), tessaro::messageOf(e), QLatin1Char('D'));
        Ask(QStringLiteral("E"), QStringLiteral("000007"));
        deleted = false;
    }
    if (deleted) {
        m_storedNumber.clear();
        SetFormState(fsBrowse);
    }
    // Commands are updated in every case, since a failed delete may still have changed the data
    // sets.
    UpdateCommands();
    return deleted;
}

void TfrmDouble::ApplyColourFilter()
{
    TfrmSingle::ApplyColourFilter();
    ArrangePages();
    // The filtered master needs its body re-read and the scroll events fired again.
    reopenBody();
}

bool TfrmDouble::RunQuery()
{
    const bool done = TfrmSingle::RunQuery();
    ArrangePages();
    if (done) {
        m_storedNumber.clear();
        if (m_attachAllowed)
            LoadAttachmentKeys();
        reopenBody();
    }
    return done;
}

bool TfrmDouble::CancelRecord(bool ask)
{
    ClientDataSet *body = cdsBody1();
    // The body row being typed goes with the rest of the document.
    const bool bodyWasEditing = isEditing(body);
    const bool done = TfrmSingle::CancelRecord(ask);
    if (done && bodyWasEditing && isEditing(body))
        body->cancel();
    ArrangePages();
    if (done) {
        SetBodyEditing(false, false);
        if (HostEdit())
            CloseLater();
    }
    return done;
}

// ---- re-reading

QString TfrmDouble::KeyCondition(const QString &number) const
{
    TdmDouble *dm = dmDouble();
    ClientDataSet *master = cdsMain();
    if (!dm || !master || !master->isActive())
        return {};
    // The table prefix comes from server setting M11_TABLE, or from the data module without
    // brokers; an empty setting leaves the columns unprefixed.
    const QString table
        = Brokers() ? Brokers()->GetServerSetting(QStringLiteral("M11_TABLE")).trimmed() : dm->MasterTable();
    QStringList items;
    for (const QString &name : TdmDouble::KeyNames(dm->KeyFields())) {
        const Field *field = master->findField(name);
        if (!field)
            continue;
        // When a number is given and the module numbers documents automatically, that number
        // replaces the auto-number field's value.
        const bool renumbered
            = !number.isEmpty() && dm->AutoNumber() && name.compare(dm->AutoNumberField(), Qt::CaseInsensitive) == 0;
        const QString value = renumbered ? number : field->asString();
        const QString column = table.isEmpty() ? field->fieldName() : table + QLatin1Char('.') + field->fieldName();
        // For example table ORD with text KIND 'S' and Integer NO 12 gives "ORD.KIND='S' and
        // ORD.NO=12".
        items.append(column + QLatin1Char('=') + (unquotedKind(field->dataType()) ? value : quoted(value)));
    }
    // Empty when none of the key fields is found in the master.
    return items.join(QStringLiteral(" and "));
}

QString TfrmDouble::FollowingCondition() const
{
    TdmDouble *dm = dmDouble();
    ClientDataSet *master = cdsMain();
    if (!dm || !master || !master->isActive())
        return {};
    const QString table
        = Brokers() ? Brokers()->GetServerSetting(QStringLiteral("M11_TABLE")).trimmed() : dm->MasterTable();
    QList<const Field *> keys;
    bool anyNumber = false;
    for (const QString &name : TdmDouble::KeyNames(dm->KeyFields())) {
        if (const Field *field = master->findField(name)) {
            keys.append(field);
            anyNumber = anyNumber || unquotedKind(field->dataType());
        }
    }
    if (keys.isEmpty())
        return {};
    auto column = [&table](const Field *f) {
        return table.isEmpty() ? f->fieldName() : table + QLatin1Char('.') + f->fieldName();
    };
    QString condition;
    // Only text keys under SQL type 0: the columns are concatenated with + and compared with the
    // values padded to their widths, e.g. A sized 4 holding X and B sized 3 holding 12 give
    // A+B>='X   12 '.
    if (!anyNumber && SqlType() == 0) {
        QStringList columns;
        QString values;
        for (const Field *f : std::as_const(keys)) {
            // Sized types pad to the declared size; other types use their text length and get no
            // padding.
            const int width = tessaro::FieldTypes::isSized(f->dataType()) ? f->size() : int(f->asString().size());
            columns.append(column(f));
            values += f->asString().leftJustified(width, QLatin1Char(' '));
        }
        condition = columns.join(QLatin1Char('+')) + QStringLiteral(">=") + quoted(values);
    } else if (!anyNumber) {
        // The text keys run together, compared column by column: the same
        // order as the padded keys side by side, in SQL every storage takes.
        QStringList alternatives;
        // For A holding X and B holding 12 this builds "(A>'X' or (A='X' and B>='12'))", each
        // value trimmed.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QStringList parts;
            for (qsizetype j = 0; j < i; ++j)
                parts.append(column(keys.at(j)) + QLatin1Char('=') + quoted(keys.at(j)->asString().trimmed()));
            const bool last = i + 1 == keys.size();
            parts.append(column(keys.at(i)) + (last ? QStringLiteral(">=") : QStringLiteral(">"))
                + quoted(keys.at(i)->asString().trimmed()));
            alternatives.append(parts.size() == 1
                    ? parts.constFirst()
                    : QLatin1Char('(') + parts.join(QStringLiteral(" and ")) + QLatin1Char(')'));
        }
        condition = alternatives.size() == 1
            ? alternatives.constFirst()
            : QLatin1Char('(') + alternatives.join(QStringLiteral(" or ")) + QLatin1Char(')');
    } else {
        // With a numeric key, every key but the last must be equal and the last one at least the
        // current value: "A='X' and N>=12".
        QStringList items;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const Field *f = keys.at(i);
            const QString value = unquotedKind(f->dataType()) ? f->asString() : quoted(f->asString());
            items.append(column(f) + (i + 1 == keys.size() ? QStringLiteral(">=") : QStringLiteral("=")) + value);
        }
        condition = items.join(QStringLiteral(" and "));
    }
    const QString builder = ConditionBuilder() ? ConditionBuilder()->Condition().trimmed() : QString();
    // In parentheses, so that an "or" of the builder cannot widen the range.
    if (!builder.isEmpty())
        condition += QStringLiteral(" and (") + builder + QLatin1Char(')');
    // A code converter, when present, turns the condition from screen text into data text.
    return KlConverter() ? KlConverter()->ScreenToDataText(condition) : condition;
}

void TfrmDouble::RefreshData()
{
    ClientDataSet *master = cdsMain();
    // Nothing is re-read while the master is being edited.
    if (!master || isEditing(master))
        return;
    // The builder is created on first need, since FollowingCondition and the order keys below read
    // it.
    if (!ConditionBuilder())
        SetConditionBuilder(CreateConditionBuilder());
    m_storedNumber.clear();
    if (!master->isActive() || master->isEmpty()) {
        TfrmSingle::RefreshData();
    } else if (!m_reRead) {
        OpenByCondition(master, KeyCondition(), QString());
        m_reRead = true;
    } else {
        OpenByCondition(master, FollowingCondition(), ConditionBuilder()->OrderKeys());
    }
    ArrangePages();
    UpdateCommands();
}

// ---- printing

void TfrmDouble::PrintRecord()
{
    TdmDouble *dm = dmDouble();
    ClientDataSet *master = cdsMain();
    // Nothing is printed without an open, non-empty master that is not being edited.
    if (!dm || !Brokers() || !master || !master->isActive() || master->isEmpty() || isEditing(master))
        return;
    tessaro::VariantList keys;
    for (const QString &name : TdmDouble::KeyNames(dm->KeyFields())) {
        const Field *field = master->findField(name);
        // A missing field still sends an empty value, so the key values keep their positions.
        QString value = field ? field->asString() : QString();
        // The document just added still shows the number the client gave it.
        if (!m_storedNumber.isEmpty() && dm->AutoNumber()
            && name.compare(dm->AutoNumberField(), Qt::CaseInsensitive) == 0 && value == m_shownNumber)
            value = m_storedNumber;
        keys.append(value);
    }
    // The host previews instead of printing when the request leads with
    // true; the texts the window shows follow, for the sheet to show the same.
    keys.prepend(PrintedTexts());
    keys.prepend(Variant(PreviewFlag()));
    Brokers()->PrintDocument(Variant::fromList(keys));
}

namespace {

// [[column, text], ...] of the current row's shown columns.
Variant shownTexts(const ClientDataSet &dataSet)
{
    tessaro::VariantList pairs;
    for (Field *field : dataSet.fields()) {
        // Nested data set fields are left out; only visible columns are sent.
        if (field->isVisible() && field->dataType() != tessaro::FieldType::DataSet)
            pairs.append(Variant::fromList({ field->fieldName(), field->displayText() }));
    }
    return Variant::fromList(pairs);
}

} // namespace

Variant TfrmDouble::PrintedTexts()
{
    ClientDataSet *master = cdsMain();
    ClientDataSet *body = cdsBody1();
    TdmDouble *dm = dmDouble();
    tessaro::VariantList rows;
    if (body && body->isActive() && !body->isEmpty() && dm) {
        // In the order of the body's key, as the server reads the rows.
        const QStringList keys = TdmDouble::KeyNames(dm->BodyKeyList());
        QList<QPair<QString, Variant>> keyed;
        const tessaro::Bookmark mark = body->bookmark();
        {
            ControlsHeldBack held(*body);
            // The scroll events are suspended while the rows are walked, so counters and other
            // scroll work do not run for each row.
            RecordEventSuspension quiet(*body, { tessaro::DataSetEvent::BeforeScroll, tessaro::DataSetEvent::AfterScroll },
                true);
            for (body->first(); !body->eof(); body->next()) {
                QStringList key;
                for (const QString &name : keys) {
                    const Field *field = body->findField(name);
                    key.append(field ? field->asString() : QString());
                }
                keyed.append({ key.join(QChar(1)), shownTexts(*body) });
            }
            if (mark != tessaro::NoBookmark && body->bookmarkValid(mark))
                body->gotoBookmark(mark);
        }
        // Stable, so rows with equal keys keep the order the body listed them in.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &row : std::as_const(keyed))
            rows.append(row.second);
    }
    // The result is [master texts, [body rows]]; without a master its part is an empty list.
    return Variant::fromList({ master ? shownTexts(*master) : Variant::fromList({}), Variant::fromList(rows) });
}

// ---- message centre

QString TfrmDouble::MessageCentreText()
{
    TdmDouble *dm = dmDouble();
    ClientDataSet *master = cdsMain();
    if (!dm || !Brokers() || !master || !master->isActive() || master->isEmpty())
        return {};
    const QString table = dm->MasterTable();
    QStringList items;
    QString paragraphs;
    // Keys come from server setting M11_KEY and the prefix from MasterTable, not from KeyFields
    // and M11_TABLE as in KeyCondition.
    for (const QString &name : TdmDouble::KeyNames(Brokers()->GetServerSetting(QStringLiteral("M11_KEY")))) {
        const Field *field = master->findField(name);
        if (!field)
            continue;
        const QString value = field->asString();
        const QString column = table.isEmpty() ? field->fieldName() : table + QLatin1Char('.') + field->fieldName();
        items.append(
            column + QStringLiteral(" = ") + (tessaro::FieldTypes::isText(field->dataType()) ? quoted(value) : value));
        paragraphs = QStringLiteral("<p>") + paragraphs + field->displayLabel().toHtmlEscaped() + QStringLiteral(" : ")
            + value.toHtmlEscaped() + QStringLiteral("</p>");
    }
    const QString condition = items.join(QStringLiteral(" and "));
    // No matching key field means no text, and KLPagerClick then does nothing.
    if (condition.isEmpty())
        return {};
    // The condition travels inside an HTML attribute: escaped as a URL path.
    const QString link = QString::fromLatin1(LinkBase) + Brokers()->CompanyId() + QLatin1Char('/')
        + Brokers()->ProgramCode() + QStringLiteral("/query/")
        + QString::fromLatin1(QUrl::toPercentEncoding(condition, "=.'()_-*,"));
    // The text is the scheme, the program name, "$$", then HTML whose link wraps the label and
    // value paragraphs.
    return QString::fromLatin1(LinkScheme) + GetProgramName(Brokers()->ProgramCode()) + QStringLiteral("$$")
        + QStringLiteral("<font size=\"2\"><p>&nbsp</p> ") + QStringLiteral("<A href=\"") + link + QStringLiteral("\">")
        + paragraphs + QStringLiteral("</font>") + QStringLiteral("</A>");
}

bool TfrmDouble::DeliverToMessageCentre(const QByteArray &text)
{
    // The first top-level widget with that object name gets the bytes through its copyData method,
    // called directly with this window's id and 0; the result is false when no such widget exists
    // or the call fails.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QLatin1String("Orv_Steward_MainMenu"))
            continue;
        return QMetaObject::invokeMethod(w, "copyData", Qt::DirectConnection, Q_ARG(qint64, qint64(winId())),
            Q_ARG(int, 0), Q_ARG(QByteArray, text));
    }
    return false;
}

void TfrmDouble::KLPagerClick()
{
    ClientDataSet *master = cdsMain();
    if (!master || master->state() != DataSetState::Browse)
        return;
    const QString text = MessageCentreText();
    if (text.isEmpty())
        return;
    QByteArray data = text.toUtf8();
    // The UTF-8 bytes are sent with a trailing NUL.
    data.append('\0');
    // The window is minimised whether or not the text was delivered.
    if (!DeliverToMessageCentre(data))
        tessaro::Dialogs::message(tessaro::DialogKind::Plain, LangText("sNoMainMenu", "目标窗口没找到！"));
    showMinimized();
}
