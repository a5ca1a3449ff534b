// TfrmDouble: the body grid, its editing and the keys of the window.
#include "forms/DoubleCF.h"


#include "controls/KlcEdit.h"

#include "controls/BrowseGrid.h"
#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/EditState.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"
#include "query/ColorManager.h"
#include "session/Brokers.h"
#include "settings/LayoutFields.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::Variant;

bool TfrmDouble::inBodyGrid(const QWidget *w) const
{
    return w && m_gdBody1 && (w == m_gdBody1 || m_gdBody1->isAncestorOf(w));
}

void TfrmDouble::SetBodyEditing(bool insert, bool remove)
{
    m_gdBody1->SetAllowInsert(insert);
    m_bodyAllowDelete = remove;
}

// m_enteringBody blocks a nested call while this one runs; the scope guard clears it on every
// exit, including an exception from post or edit.
void TfrmDouble::gdBody1Enter()
{
    ClientDataSet *master = cdsMain();
    ClientDataSet *body = cdsBody1();
    // Nothing happens while browsing, without open data sets, on a read-only grid, or when the
    // body already edits a row.
    if (m_enteringBody || FormState() == fsBrowse || !master || !body || !body->isActive() || m_gdBody1->ReadOnly()
        || isEditing(body))
        return;
    m_enteringBody = true;
    const auto done = qScopeGuard([this] { m_enteringBody = false; });
    // The body's current row is noted so the user returns to it after the head is posted, and only
    // while that bookmark still holds.
    const tessaro::Bookmark mark = body->bookmark();
    // Body rows may then be added under a head that is posted (locally).
    if (isEditing(master)) {
        // Posting and then re-editing leaves the head in edit, so the window stays in its add or
        // change mode.
        master->post();
        master->edit();
    }
    if (mark != tessaro::NoBookmark && body->bookmarkValid(mark))
        body->gotoBookmark(mark);
    // An empty body gets its first row at once, but only when the grid allows insertion; otherwise
    // it stays empty.
    if (body->isEmpty() && m_gdBody1->AllowInsert())
        body->append();
}

void TfrmDouble::gdBody1Exit()
{
    ClientDataSet *body = cdsBody1();
    // In browse state there is nothing to post or drop.
    if (!isEditing(body))
        return;
    // A new row the user left untouched is no row: it goes, not stored with
    // its keys alone.
    if (body->state() == tessaro::DataSetState::Insert && !body->modified())
        body->cancel();
    else
        body->post();
}

void TfrmDouble::gdBody1TitleButtonClick(const QString &fieldName)
{
    TdmDouble *dm = dmDouble();
    // Title sorting works only while browsing and when enabled; in add or change the rows keep the
    // order they were entered in.
    if (!dm || !m_bodyTitleSort || FormState() != fsBrowse)
        return;
    dm->SortBodyByColumn(fieldName);
    // The header is repainted after the data module has re-sorted the body.
    m_gdBody1->horizontalHeader()->viewport()->update();
}

void TfrmDouble::FollowLink(QAbstractItemView *grid, ClientDataSet *dataSet)
{
    // Links in the body grid go to the body's browse helper; any other grid gets the inherited
    // handling with its data set.
    if (grid == m_gdBody1) {
        m_bodyBrowse->FollowLink();
        return;
    }
    TfrmSingle::FollowLink(grid, dataSet);
}

void TfrmDouble::deleteBodyRow()
{
    ClientDataSet *body = cdsBody1();
    TdmDouble *dm = dmDouble();
    // Deletion needs an open, non-empty, writable body and removal allowed by SetBodyEditing;
    // after that the user must still confirm.
    if (!dm || !body || !body->isActive() || body->isEmpty() || m_gdBody1->ReadOnly() || !m_bodyAllowDelete)
        return;
    if (Ask(QStringLiteral("C"), QStringLiteral("000005")) != tessaro::mrOk)
        return;
    // A row not yet posted exists only in the data set, so cancelling it removes it without a
    // cascade delete.
    if (body->state() == DataSetState::Insert) {
        body->cancel();
        return;
    }
    // A stored row being edited drops its pending edits before the data module deletes it.
    if (isEditing(body))
        body->cancel();
    dm->DeleteCascade(body, false, false);
}

// ---- lookups

void TfrmDouble::HandleF2(int &key, QWidget *control)
{
    // F2 in the body does nothing while browsing; otherwise it puts a current row in edit and
    // passes only columns whose names start with "UDF", in any case, to BodyUserFieldLookup.
    if (inBodyGrid(control)) {
        ClientDataSet *body = cdsBody1();
        if (FormState() == fsBrowse || !body || !body->isActive())
            return;
        if (body->state() == DataSetState::Browse && !body->isEmpty())
            body->edit();
        Field *field = m_gdBody1->SelectedField();
        if (field && field->fieldName().startsWith(QLatin1String("UDF"), Qt::CaseInsensitive))
            BodyUserFieldLookup(field);
        return;
    }
    TfrmSingle::HandleF2(key, control);
}

void TfrmDouble::BodyCustomDlg(QWidget *editor)
{
    ClientDataSet *master = cdsMain();
    // The button works only while the head is in edit; it acts as F2 on the editor, or on the grid
    // when no editor is given.
    if (!isEditing(master))
        return;
    int key = Qt::Key_F2;
    HandleF2(key, editor ? editor : m_gdBody1);
}

void TfrmDouble::PopupLookupMenu(QWidget *control, const QPoint &globalPos)
{
    // The QPointer yields null instead of a dangling widget if the control is deleted while the
    // menu is open.
    m_lookupControl = control;
    m_popLookup->popup(globalPos);
}

// ---- keys and events

bool TfrmDouble::FormKeyDown(QWidget *target, QKeyEvent *key)
{
    // Only Ctrl, Shift and Alt count, so an arrow key that also carries the keypad modifier still
    // matches Ctrl+Down.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int code = key->key();
    const bool inBody = inBodyGrid(target);
    // Ctrl+Down leaves the browse page for the record page, then focuses the body grid when it can
    // take focus; the key is consumed either way.
    if (code == Qt::Key_Down && mods == Qt::ControlModifier) {
        if (pgHead()->currentWidget() == tbsBrowse())
            ShowPage(0);
        ArrangePages();
        if (m_gdBody1->isVisible() && m_gdBody1->isEnabled())
            m_gdBody1->setFocus();
        return true;
    }
    // While browsing, F2 to F4 in the body grid are swallowed so that no lookup starts.
    if (inBody && FormState() == fsBrowse && mods == Qt::NoModifier
        && (code == Qt::Key_F2 || code == Qt::Key_F3 || code == Qt::Key_F4))
        return true;
    // Ctrl+Delete removes a body row only in add or change, but it is consumed in every state.
    if (inBody && code == Qt::Key_Delete && mods == Qt::ControlModifier) {
        if (FormState() != fsBrowse)
            deleteBodyRow();
        return true;
    }
    const bool enter = (code == Qt::Key_Return || code == Qt::Key_Enter) && mods == Qt::NoModifier;
    if (enter && inBody)
        return false; // the grid's own Enter: the next column
    // Enter inside the control named by FinalControl, or any widget within it, leads into the
    // body; multi-line editors are left out so that Enter still breaks lines there, and the parent
    // walk stops at the window.
    if (enter && FormState() != fsBrowse && !FinalControl().isEmpty() && !qobject_cast<QPlainTextEdit *>(target)
        && !qobject_cast<QTextEdit *>(target)) {
        for (QWidget *w = target; w && w != this; w = w->parentWidget()) {
            if (w->objectName() != FinalControl())
                continue;
            // The head is done: the body comes next instead of a save.
            ShowPage(0);
            ArrangePages();
            if (m_gdBody1->isVisible() && m_gdBody1->isEnabled()) {
                m_gdBody1->setFocus();
                // The body's first field becomes the selected column, so that input starts at the
                // beginning of the row.
                if (Field *first = cdsBody1() ? cdsBody1()->field(0) : nullptr)
                    m_gdBody1->SetSelectedField(first->fieldName());
            }
            return true;
        }
    }
    return TfrmSingle::FormKeyDown(target, key);
}

bool TfrmDouble::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_gdBody1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter is consumed even at the last shown column or with no current cell, and then the
        // cursor stays put; from column 2 with column 3 hidden it moves to column 4.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // Enter moves on to the next shown column of the row.
            const QModelIndex at = m_gdBody1->currentIndex();
            for (int column = at.column() + 1; at.isValid() && column < m_gdBody1->model()->columnCount(); ++column) {
                if (!m_gdBody1->isColumnHidden(column)) {
                    m_gdBody1->setCurrentIndex(m_gdBody1->model()->index(at.row(), column));
                    break;
                }
            }
            return true;
        }
    }
    // The confirmation stamp is placed again whenever the head area changes size or visibility.
    if (m_imgConfirm && (watched == tbsHead1() || watched == pnlHead())
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        placeStamp();
    // The head height is taken from resizes only while the body pages are shown beside the record
    // page of a visible window, so the browse page's full height never becomes the head height.
    if (m_pgBody && watched == pgHead() && event->type() == QEvent::Resize && !m_pgBody->isHidden()
        && pgHead()->currentWidget() != tbsBrowse() && isVisible())
        m_headHeight = pgHead()->height();
    return TfrmSingle::eventFilter(watched, event);
}
