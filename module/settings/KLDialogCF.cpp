/*
 * A dialog window that takes its session, date order and date separator from an owning TfrmVoredir
 * window, and its title from the owner's window. While it exists it filters key presses for the
 * whole application, so that for its own focused widget F2, F3 and F4 reach DoF2, DoF3 and DoF4
 * and Enter moves to the next control. Lookup request events reach the same handlers through
 * event. PickDate asks the session for a date. CheckEdit validates an edit through CheckValue, and
 * FillFromLookup uses the first row of a QueryData answer; both fill target labels and edits.
 */
#include "settings/KLDialogCF.h"

#include "core/Variant.h"
#include "datamodules/FieldTexts.h"
#include "forms/VoredirCF.h"
#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

using tessaro::Variant;

namespace {

QString dateOf(const QString &stored)
{
    return stored.trimmed();
}

QString captionOf(QLineEdit *edit)
{
    // A label that names the edit as its buddy speaks for it.
    const QWidget *window = edit->window();
    // Every label of the edit's window is searched; a buddy label "&Customer" gives "Customer".
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy() == edit)
            return label->text().remove(QLatin1Char('&'));
    }
    const QVariant caption = edit->property("Caption");
    // An empty Caption property falls through to the object name.
    return caption.isValid() && !caption.toString().isEmpty() ? caption.toString() : edit->objectName();
}

} // namespace

TfrmKLDialog::TfrmKLDialog(QWidget *owner)
    : TKLForm(owner)
{
    setWindowFlags(Qt::Dialog);
    setObjectName(QStringLiteral("frmKLDialog"));
    auto *form = owner ? qobject_cast<TfrmVoredir *>(owner->window()) : nullptr;
    if (form) {
        m_brokers = form->Brokers();
        m_dateOrder = form->DateKind();
        // An empty separator from the window keeps the dialog's own.
        if (!form->DateSeparator().isEmpty())
            m_dateSeparator = form->DateSeparator();
    }
    if (owner)
        setWindowTitle(owner->window()->windowTitle());
    // The filter sees key presses of every object, which is why the destructor removes it.
    qApp->installEventFilter(this);
}

TfrmKLDialog::~TfrmKLDialog()
{
    qApp->removeEventFilter(this);
}

void TfrmKLDialog::DoF2(int &, QWidget *control)
{
    // The key is not used; disabled, hidden or unfocusable controls leave the focus where it is.
    if (control && control->isEnabled() && control->isVisible() && control->focusPolicy() != Qt::NoFocus)
        control->setFocus();
}

void TfrmKLDialog::DoF3(int &key, QWidget *control)
{
    // F3 and F4 behave like F2 here.
    DoF2(key, control);
}

void TfrmKLDialog::DoF4(int &key, QWidget *control)
{
    DoF2(key, control);
}

bool TfrmKLDialog::event(QEvent *e)
{
    for (int message : { LookupRequestEvent::F2, LookupRequestEvent::F3, LookupRequestEvent::F4 }) {
        if (e->type() != LookupRequestEvent::typeOf(message))
            continue;
        auto *request = static_cast<LookupRequestEvent *>(e);
        // An F3 request calls DoF3 with Qt::Key_F3 and the request's control, and the event counts
        // as handled.
        int key = message == LookupRequestEvent::F2 ? Qt::Key_F2
            : message == LookupRequestEvent::F3     ? Qt::Key_F3
                                                    : Qt::Key_F4;
        message == LookupRequestEvent::F2       ? DoF2(key, request->control())
            : message == LookupRequestEvent::F3 ? DoF3(key, request->control())
                                                : DoF4(key, request->control());
        return true;
    }
    return TKLForm::event(e);
}

bool TfrmKLDialog::handleKey(QWidget *target, int key)
{
    int k = key;
    switch (key) {
    case Qt::Key_F2:
        DoF2(k, target);
        return true;
    case Qt::Key_F3:
        DoF3(k, target);
        return true;
    case Qt::Key_F4:
        DoF4(k, target);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Memos and grids take Enter themselves.
        if (qobject_cast<QPlainTextEdit *>(target) || qobject_cast<QTextEdit *>(target)
            || qobject_cast<QAbstractItemView *>(target))
            return false;
        if (target && qobject_cast<QAbstractButton *>(target))
            return false;
        focusNextChild();
        return true;
    default:
        return false;
    }
}

bool TfrmKLDialog::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && isActiveWindow()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only the focused widget of this dialog, and only while the dialog is active, so keys for
        // other windows pass through.
        if (widget && widget->window() == this && widget == QApplication::focusWidget()) {
            const auto *key = static_cast<QKeyEvent *>(e);
            // Keypad Enter carries KeypadModifier; any other modifier, as in Shift+F2, is left to
            // the widget.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                if (handleKey(widget, key->key()))
                    return true;
            }
        }
    }
    return TKLForm::eventFilter(watched, e);
}

void TfrmKLDialog::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // The result is set before closing so that the caller sees Cancel.
        setModalResult(tessaro::mrCancel);
        close();
        return;
    }
    TKLForm::keyPressEvent(e);
}

void TfrmKLDialog::FormShow()
{
    TKLForm::FormShow();
    if (FormConversionMode() == 0 && DataConversionMode() == 0)
        return;
    // Coded combo boxes show the caption part of their item again.
    for (QComboBox *combo : findChildren<QComboBox *>()) {
        // Only combos with a current item and a DataField property; of these, only editable ones
        // change.
        if (combo->currentIndex() < 0 || combo->property("DataField").toString().isEmpty())
            continue;
        const QString text = combo->currentText();
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        // An item "Retail", tab, "01" shows "Retail".
        if (tab >= 0 && combo->isEditable())
            combo->setEditText(text.left(tab));
    }
}

QString TfrmKLDialog::EmptyDateText(int dateOrder, const QString &separator)
{
    // The year is 2 wide for order 4, 3 for order 5, else 4, and comes last for orders 2 and 3;
    // order 1 with "/" gives four blanks, "/", two blanks, "/", two blanks.
    const QString year = dateOrder == 4 ? QStringLiteral("  ")
        : dateOrder == 5                ? QStringLiteral("   ")
                                        : QStringLiteral("    ");
    const QString two = QStringLiteral("  ");
    if (dateOrder == 2 || dateOrder == 3)
        return two + separator + two + separator + year;
    return year + separator + two + separator + two;
}

bool TfrmKLDialog::PickDate(QLineEdit *edit)
{
    if (!edit || !m_brokers)
        return false;
    QString stored = FieldTexts::enterDate(m_dateOrder, m_dateSeparator, edit->text());
    // An empty or invalid entry starts the choice at today, as yyyyMMdd.
    if (stored.isEmpty() || !FieldTexts::isValidStoredDate(stored))
        stored = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // The flag is true for any order above 3.
    const QString chosen = dateOf(m_brokers->InputDay(m_dateOrder > 3, stored));
    // A cancelled or invalid choice leaves the edit unchanged.
    if (chosen.isEmpty() || !FieldTexts::isValidStoredDate(chosen))
        return false;
    edit->setText(FieldTexts::showDate(m_dateOrder, m_dateSeparator, chosen));
    // Brings the dialog back to the front after the session's date input.
    raise();
    activateWindow();
    return true;
}

void TfrmKLDialog::FillTargets(const QList<QWidget *> &targets, const Variant &values, int first)
{
    if (!values.isArray())
        return;
    const QList<Variant> list = values.toList();
    // Stops at the shorter list: with first 1 and three values, only two targets are filled.
    for (qsizetype i = 0; i < targets.size() && first + i < list.size(); ++i) {
        const QString text = ScreenText(KlConverter(), list.at(first + i).toString());
        // Other widget types still use up their value: targets label, combo and edit with a, b, c
        // show a and c.
        if (auto *label = qobject_cast<QLabel *>(targets.at(i)))
            label->setText(text);
        else if (auto *edit = qobject_cast<QLineEdit *>(targets.at(i)))
            edit->setText(text);
    }
}

bool TfrmKLDialog::CheckEdit(QLineEdit *edit, const QString &table, const QString &checkId, const QString &messageType,
    const QList<QWidget *> &targets, const QStringList &parameters)
{
    // A blank edit, or no session, counts as valid without asking.
    if (!edit || edit->text().trimmed().isEmpty() || !m_brokers)
        return true;
    bool blank = true;
    for (const QString &p : parameters)
        blank = blank && p.trimmed().isEmpty();
    // All-blank or no parameters send the edit's text as the only value.
    const QStringList values = blank ? QStringList { edit->text() } : parameters;
    tessaro::VariantList list;
    for (const QString &v : values)
        list.append(Variant(v));
    Variant result;
    if (!m_brokers->CheckValue(table, checkId, Variant::fromList(list), result)) {
        // Type "E", in any case and with blanks, names the edit in message 000001 and returns the
        // focus to it; any other type shows warning 000004.
        if (messageType.trimmed().toUpper() == QLatin1String("E")) {
            m_brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000001"), { captionOf(edit) });
            edit->setFocus();
        } else {
            m_brokers->ShowMessageId(QStringLiteral("W"), QStringLiteral("000004"));
        }
        return false;
    }
    FillTargets(targets, result, 0);
    return true;
}

bool TfrmKLDialog::FillFromLookup(
    QLineEdit *edit, const QString &table, const QString &checkId, const QList<QWidget *> &targets)
{
    if (!edit || !m_brokers)
        return false;
    Variant rows;
    // A failed call, a non-array answer or no rows return false and leave the targets untouched.
    if (!m_brokers->QueryData(table, checkId, Variant::fromList({ edit->text() }), rows) || !rows.isArray()
        || rows.toList().isEmpty())
        return false;
    const Variant first = rows.toList().constFirst();
    // Rows [[a, b], [c, d]] fill a and b; a flat answer [a, b] counts as the single row.
    FillTargets(targets, first.isArray() ? first : rows, 0);
    return true;
}
