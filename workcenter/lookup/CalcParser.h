#pragma once

#include <QString>

// Evaluates an arithmetic expression: numbers, + - * / % ^, unary signs and
// parentheses (also the full-width forms and × ÷ that Chinese input gives).
// A small recursive-descent parser: nothing in the text can do more than
// arithmetic.
class CalcParser
{
public:
    struct Result {
        bool ok = false;
        double value = 0;
        QString error;
        int position = -1; // where the error was found
    };

    static Result evaluate(const QString &expression);
    // The value as the calculator shows it: up to 15 significant digits.
    static QString format(double value);

private:
    explicit CalcParser(const QString &text);
    double expression();
    double term();
    double factor();
    double power();
    double primary();
    double number();
    void skipSpaces();
    QChar peek();
    [[noreturn]] void fail(const QString &message) const;

    QString m_text;
    int m_pos = 0;
    int m_depth = 0;
};
