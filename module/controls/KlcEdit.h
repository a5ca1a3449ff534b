#pragma once

#include "controls/ControlTypes.h"
#include "controls/FieldBoundControl.h"
#include "controls/GSpdBtn.h"
#include "controls/LabelAttachment.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>

// An edit bound to one column, with its own caption label ("EditLabel").
// It shows the column of the current row, puts the dataset into edit state
// when the user types, writes the text back when it loses the focus or the
// dataset posts, and Esc restores the column's value.
class TKlDBEdit : public QLineEdit, public TFieldBoundControl, public TCaptionedControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(KlControls::TLabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE SetLabelSpacing)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TKlDBEdit(QWidget *parent = nullptr);
    ~TKlDBEdit() override;

    tessaro::Field *Field() const { return m_link.GetField(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showField();
    void textEditedByUser(const QString &text);

    QString m_mask; // the input mask taken from the column
    bool m_showing = false;
};

// A lookup edit: the edit with a flat lookup button ("F2Button") at its
// right. A click runs OnDialog when assigned, else focuses the edit and asks
// the window for its F2 lookup.
class TKlBtnDBEdit : public TKlDBEdit
{
    Q_OBJECT
    Q_PROPERTY(int ButtonSpacing READ ButtonSpacing WRITE SetButtonSpacing)
    Q_PROPERTY(int GlyphIndex READ GlyphIndex WRITE SetGlyphIndex)
    Q_PROPERTY(QString ButtonHint READ ButtonHint WRITE SetButtonHint)
public:
    using DialogEvent = std::function<void(QObject *sender)>;

    explicit TKlBtnDBEdit(QWidget *parent = nullptr);
    ~TKlBtnDBEdit() override;

    TGSpeedButton *F2Button() const { return m_button; }
    int ButtonSpacing() const { return m_buttonSpacing; }
    void SetButtonSpacing(int spacing);
    int GlyphIndex() const;
    void SetGlyphIndex(int index);
    QString ButtonHint() const;
    void SetButtonHint(const QString &hint);
    const DialogEvent &OnDialog() const { return m_onDialog; }
    void SetOnDialog(DialogEvent handler) { m_onDialog = std::move(handler); }
    void PlaceButton();

protected:
    bool event(QEvent *event) override;

private:
    void buttonClicked();
    void followState();

    QPointer<TGSpeedButton> m_button;
    int m_buttonSpacing = 2;
    DialogEvent m_onDialog;
};

// A drop-down list bound to a coded column: each item is "caption<TAB>value"
// (an item without a tab stores its caption). Shows the item whose value is
// the column's text; choosing an item writes its value.
class TKlDBComboBox : public QComboBox, public TFieldBoundControl, public TCaptionedControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(KlControls::TLabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE SetLabelSpacing)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    explicit TKlDBComboBox(QWidget *parent = nullptr);
    ~TKlDBComboBox() override;

    tessaro::Field *Field() const { return m_link.GetField(); }

    QStringList Items() const { return m_items; }
    void SetItems(const QStringList &items);
    bool ReadOnly() const { return m_link.ReadOnly(); }
    void SetReadOnly(bool readOnly) { m_link.SetReadOnly(readOnly); }
    // The stored value of item `index`.
    QString ValueOf(int index) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool canChange();
    void showField();
    void chosen(int index);

    QStringList m_items;
    bool m_showing = false;
};

// A plain combo box with its own caption label.
class TKlComboBox : public QComboBox, public TCaptionedControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(KlControls::TLabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE SetLabelSpacing)
public:
    explicit TKlComboBox(QWidget *parent = nullptr);
    ~TKlComboBox() override;

private:
};
