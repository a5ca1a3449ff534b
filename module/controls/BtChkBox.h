#pragma once

#include "controls/ControlTypes.h"

#include <QPixmap>
#include <QWidget>

// A check box drawn from images: one image per state (unchecked, checked,
// grayed), each possibly with a second frame for the disabled look. A click
// or the space bar advances the state; the caption's accelerator focuses the
// box and advances it without a click event.
class TBitCheckBox : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(KlControls::TCheckBoxState State READ State WRITE SetState)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE SetAllowGrayed)
    Q_PROPERTY(KlControls::TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(QPixmap CheckedGlyph READ CheckedGlyph WRITE SetCheckedGlyph)
    Q_PROPERTY(QPixmap UncheckedGlyph READ UncheckedGlyph WRITE SetUncheckedGlyph)
    Q_PROPERTY(QPixmap GrayedGlyph READ GrayedGlyph WRITE SetGrayedGlyph)
    Q_PROPERTY(int CheckedNumGlyphs READ CheckedNumGlyphs WRITE SetCheckedNumGlyphs)
    Q_PROPERTY(int UncheckedNumGlyphs READ UncheckedNumGlyphs WRITE SetUncheckedNumGlyphs)
    Q_PROPERTY(int GrayedNumGlyphs READ GrayedNumGlyphs WRITE SetGrayedNumGlyphs)
public:
    explicit TBitCheckBox(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    KlControls::TCheckBoxState State() const { return m_state; }
    void SetState(KlControls::TCheckBoxState state);
    bool Checked() const { return m_state == KlControls::cbChecked; }
    void SetChecked(bool checked) { SetState(checked ? KlControls::cbChecked : KlControls::cbUnchecked); }
    bool AllowGrayed() const { return m_allowGrayed; }
    void SetAllowGrayed(bool on) { m_allowGrayed = on; }
    KlControls::TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(KlControls::TAlignment alignment);

    // A null image reloads the built-in one; an image whose width is a whole
    // multiple of its height sets the number of frames (1 or 2).
    QPixmap CheckedGlyph() const { return m_glyphs[1]; }
    void SetCheckedGlyph(const QPixmap &glyph) { setGlyph(1, glyph); }
    QPixmap UncheckedGlyph() const { return m_glyphs[0]; }
    void SetUncheckedGlyph(const QPixmap &glyph) { setGlyph(0, glyph); }
    QPixmap GrayedGlyph() const { return m_glyphs[2]; }
    void SetGrayedGlyph(const QPixmap &glyph) { setGlyph(2, glyph); }
    int CheckedNumGlyphs() const { return m_numGlyphs[1]; }
    void SetCheckedNumGlyphs(int n) { setNumGlyphs(1, n); }
    int UncheckedNumGlyphs() const { return m_numGlyphs[0]; }
    void SetUncheckedNumGlyphs(int n) { setNumGlyphs(0, n); }
    int GrayedNumGlyphs() const { return m_numGlyphs[2]; }
    void SetGrayedNumGlyphs(int n) { setNumGlyphs(2, n); }

    // Advances the state as a click does, then runs the click event.
    void Click();
    QSize sizeHint() const override;

signals:
    void clicked();
    void stateChanged(int state);

protected:
    // The next state of a click or accelerator; descendants may refuse it
    // by answering false (the state then stays).
    virtual bool Toggle();
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setGlyph(int state, const QPixmap &glyph);
    void setNumGlyphs(int state, int n);
    int frameWidth(int state) const;

    QString m_caption;
    KlControls::TCheckBoxState m_state = KlControls::cbUnchecked;
    bool m_allowGrayed = false;
    KlControls::TAlignment m_alignment = KlControls::taRightJustify;
    QPixmap m_glyphs[3];
    int m_numGlyphs[3] = { 1, 1, 1 };
    int m_shortcut = 0;
};
