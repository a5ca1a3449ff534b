#pragma once

#include "controls/KlRadioButton.h"

#include <QGroupBox>
#include <QStringList>

class TKlRadioGroup;

// A button of a radio group: asks its group before it changes, and passes
// its keys and the focus leaving it to the group.
class TKlGroupButton : public TKlRadioButton
{
    Q_OBJECT
public:
    TKlGroupButton(TKlRadioGroup *group, int index);
    int Index() const { return m_index; }
    void SetIndex(int index) { m_index = index; }

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    TKlRadioGroup *m_group;
    int m_index;
};

// A group box with one radio button per line of Items, arranged in Columns
// (1 to 16); ItemIndex is the checked button, -1 for none.
class TKlRadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ title WRITE setTitle)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
public:
    explicit TKlRadioGroup(QWidget *parent = nullptr);
    ~TKlRadioGroup() override;

    QStringList Items() const { return m_items; }
    virtual void SetItems(const QStringList &items);
    int Columns() const { return m_columns; }
    void SetColumns(int columns);
    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int index);
    const QList<TKlGroupButton *> &Buttons() const { return m_buttons; }
    void ArrangeButtons();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Click();

protected:
    friend class TKlGroupButton;
    // Whether a button may change now; data-aware groups put their dataset in edit state.
    virtual bool CanModify() { return true; }
    // A button was clicked by the user.
    virtual void ButtonClicked(int index);
    // Keys pressed on a button; true when the group swallowed the key.
    virtual bool ButtonKey(QKeyEvent *event);
    // The focus went from a button to a control outside the group.
    virtual void FocusLeft() { }

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateButtons();

    QStringList m_items;
    QList<TKlGroupButton *> m_buttons;
    int m_columns = 1;
    int m_itemIndex = -1;
    bool m_updating = false;
};
