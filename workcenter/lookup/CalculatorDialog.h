#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// The calculator window: the expression can be typed or built with the keys;
// the result shows as the text changes. OK takes the result when the
// expression is valid.
class CalculatorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CalculatorDialog(const QString &expression, QWidget *parent = nullptr);

    QString expression() const;
    void setExpression(const QString &text);
    // The result as text; empty when the expression is not valid.
    QString resultText() const;

    void accept() override;

private:
    void evaluate();

    QLineEdit *m_expression;
    QLabel *m_result;
};
