/*
 * Builds the progress window and runs its gauge for long work. ShowProgress sets the range and
 * shows the window application-modal. The worker then calls StepProgress for each unit of work; it
 * moves m_position, sets the gauge only when its whole percent changes, and pumps events at most
 * every 50 ms. That keeps the cancel button and Escape able to reach Cancel, which only sets the
 * flag StepProgress returns. The window closes only through CloseProgress.
 */
#include "export/ShowStatusCF.h"

#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfrmShowStatus::TfrmShowStatus(QWidget *owner)
    : TKLForm(owner)
{
    setObjectName(QStringLiteral("frmShowStatus"));
    setWindowTitle(QStringLiteral("处理进度"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::StyledPanel);
    m_label = new QLabel(QStringLiteral("处理进度"), bevel);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setWordWrap(true);
    m_gauge = new QProgressBar(bevel);
    m_gauge->setObjectName(QStringLiteral("StatusBar"));
    m_gauge->setMinimumWidth(460);
    m_gauge->setTextVisible(true);
    m_gauge->setValue(0);
    m_cancel = new QPushButton(QStringLiteral("取消"), bevel);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *inner = new QVBoxLayout(bevel);
    inner->addWidget(m_label);
    auto *row = new QHBoxLayout;
    row->addWidget(m_gauge, 1);
    row->addWidget(m_cancel);
    inner->addLayout(row);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(bevel);
    connect(m_cancel, &QPushButton::clicked, this, &TfrmShowStatus::Cancel);
    // The hook runs last, once every child widget exists, so a watcher can reach the label, gauge
    // and button.
    if (OnCreated())
        OnCreated()(*this);
}

TfrmShowStatus::~TfrmShowStatus() = default;

std::function<void(TfrmShowStatus &)> &TfrmShowStatus::OnCreated()
{
    static std::function<void(TfrmShowStatus &)> hook;
    return hook;
}

void TfrmShowStatus::ShowProgress(const QString &text, int minimum, int maximum)
{
    if (minimum == 0 && maximum == 0) {
        m_gauge->hide();
    } else {
        // A maximum below the minimum collapses to an empty range, for which percentOf gives 0.
        m_gauge->setRange(minimum, qMax(minimum, maximum));
        m_gauge->setValue(minimum);
        m_position = minimum;
        m_gauge->show();
    }
    // Other windows wait for the work; this one keeps answering.
    setWindowModality(Qt::ApplicationModal);
    show();
    // After the show, which applies the language packages: the text is the caller's.
    const QString shown = ScreenText(KlConverter(), text);
    setWindowTitle(shown);
    m_label->setText(shown);
    raise();
    repaint();
    keepAnswering(true);
}

void TfrmShowStatus::SetMaximum(int maximum)
{
    // Shrinking pulls the position back inside the range: at position 40, SetMaximum(30) leaves
    // both at 30. A larger maximum keeps the position.
    m_gauge->setMaximum(qMax(m_gauge->minimum(), maximum));
    m_position = qMin(m_position, m_gauge->maximum());
    m_gauge->setValue(m_position);
}

int TfrmShowStatus::Position() const
{
    return m_position;
}

bool TfrmShowStatus::StepProgress()
{
    // At the maximum the position stops, but events are still processed and the cancel state
    // returned. For a range of 0 to 1000, the gauge is set only at positions 10, 20 and so on.
    if (m_position < m_gauge->maximum()) {
        ++m_position;
        // The gauge shows whole percents, and each move of it asks the style:
        // it moves when what it shows changes.
        if (percentOf(m_position) != percentOf(m_gauge->value()))
            m_gauge->setValue(m_position);
    }
    keepAnswering(false);
    return !m_cancelled;
}

qint64 TfrmShowStatus::percentOf(int position) const
{
    // 64-bit arithmetic keeps (position - minimum) * 100 from overflowing on wide int ranges.
    const qint64 span = qint64(m_gauge->maximum()) - m_gauge->minimum();
    return span > 0 ? (qint64(position) - m_gauge->minimum()) * 100 / span : 0;
}

void TfrmShowStatus::keepAnswering(bool force)
{
    // Events every few milliseconds: the window answers, a row costs little.
    if (force || !m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 50) {
        // Each pass handles events for at most 20 ms, which bounds the time one step can take.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        m_sinceEvents.restart();
    }
}

void TfrmShowStatus::Cancel()
{
    // The flag is never reset, so a cancelled window stays cancelled.
    m_cancelled = true;
    m_cancel->setEnabled(false);
}

void TfrmShowStatus::CloseProgress()
{
    // Only this flag lets closeEvent pass the close through.
    m_closing = true;
    close();
}

void TfrmShowStatus::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    TKLForm::keyPressEvent(event);
}

void TfrmShowStatus::closeEvent(QCloseEvent *event)
{
    // Closing the window by hand asks the work to stop; the work closes it.
    if (!m_closing) {
        Cancel();
        event->ignore();
        return;
    }
    TKLForm::closeEvent(event);
}
