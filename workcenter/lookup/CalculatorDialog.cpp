/*
 * Builds the calculator window around one line edit and a result label. Each text change, whether
 * typed or inserted by a key, runs the text through CalcParser and shows either "= " with the
 * formatted value or the parser's message. OK goes through accept, which keeps the window open
 * while the expression does not evaluate.
 */
#include "lookup/CalculatorDialog.h"

#include "ui/HostTexts.h"

#include "lookup/CalcParser.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CalculatorDialog::CalculatorDialog(const QString &expression, QWidget *parent)
    : QDialog(parent)
    , m_expression(new QLineEdit(this))
    , m_result(new QLabel(this))
{
    setObjectName(QStringLiteral("dlgCalculator"));
    setWindowTitle(HostTexts::text("Calculator"));
    m_expression->setObjectName(QStringLiteral("edExpression"));
    m_result->setObjectName(QStringLiteral("lblResult"));
    m_result->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The result can be selected and copied but not edited.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *keys = new QGridLayout;
    const char *const labels[] = {"7", "8", "9", "/", "(", "4", "5", "6", "*", ")",
                                  "1", "2", "3", "-", "^", "0", ".", "%", "+", "C"};
    int i = 0;
    for (const char *label : labels) {
        auto *key = new QPushButton(QString::fromLatin1(label), this);
        // No key takes focus or becomes the default button, so the cursor stays in the expression,
        // insert() writes at it, and Enter reaches OK.
        key->setAutoDefault(false);
        key->setFocusPolicy(Qt::NoFocus);
        const QString text = key->text();
        connect(key, &QPushButton::clicked, this, [this, text] {
            if (text == QLatin1String("C"))
                m_expression->clear();
            else
                m_expression->insert(text);
        });
        // Twenty keys in five columns make four rows; index 19, "C", lands in row 3, column 4.
        keys->addWidget(key, i / 5, i % 5);
        ++i;
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_expression);
    layout->addWidget(m_result);
    layout->addLayout(keys);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_expression, &QLineEdit::textChanged, this, &CalculatorDialog::evaluate);
    setExpression(expression);
}

QString CalculatorDialog::expression() const
{
    return m_expression->text();
}

void CalculatorDialog::setExpression(const QString &text)
{
    m_expression->setText(text);
    // Evaluated explicitly so the label matches the text even when setText emits no textChanged.
    evaluate();
}

QString CalculatorDialog::resultText() const
{
    const CalcParser::Result result = CalcParser::evaluate(expression());
    return result.ok ? CalcParser::format(result.value) : QString();
}

void CalculatorDialog::accept()
{
    // An empty or invalid expression keeps the window open: the error is shown again and focus
    // returns to the expression.
    if (resultText().isEmpty()) {
        evaluate();
        m_expression->setFocus();
        return;
    }
    QDialog::accept();
}

void CalculatorDialog::evaluate()
{
    // Blank text clears the label instead of showing the parser's empty-expression message; accept
    // still refuses it.
    if (expression().trimmed().isEmpty()) {
        m_result->clear();
        return;
    }
    const CalcParser::Result result = CalcParser::evaluate(expression());
    m_result->setText(result.ok ? QStringLiteral("= ") + CalcParser::format(result.value) : result.error);
}
