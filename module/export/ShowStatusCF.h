#pragma once

#include "localisation/KLForm.h"

#include <QElapsedTimer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window of long work: a text, a gauge and a cancel button.
// It is not modal; StepProgress keeps the window painted and answering, so
// the user can cancel between two steps.
class TfrmShowStatus : public TKLForm
{
    Q_OBJECT
public:
    explicit TfrmShowStatus(QWidget *owner = nullptr);
    ~TfrmShowStatus() override;

    // Caption and label := text; with minimum and maximum both 0 the gauge hides.
    void ShowProgress(const QString &text, int minimum, int maximum);
    // One step; false once the user cancelled.
    bool StepProgress();
    void SetMaximum(int maximum);
    void CloseProgress();
    bool Cancelled() const { return m_cancelled; }
    void Cancel();
    int Position() const;

    QLabel *Label1() const { return m_label; }
    QProgressBar *StatusBar() const { return m_gauge; }
    QPushButton *btnCancel() const { return m_cancel; }

    // Tests watch each new progress window here.
    static std::function<void(TfrmShowStatus &)> &OnCreated();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void keepAnswering(bool force);
    qint64 percentOf(int position) const;
    bool m_closing = false;

    QLabel *m_label;
    QProgressBar *m_gauge;
    QPushButton *m_cancel;
    QElapsedTimer m_sinceEvents;
    int m_position = 0; // the gauge follows it by whole percents
    bool m_cancelled = false;
};
