/*
 * Evaluates arithmetic text by recursive descent, one method per precedence level: expression
 * handles + and -, term handles * / %, factor handles unary signs, power handles ^, primary
 * handles parentheses, and number reads literals. The constructor first folds full-width and
 * symbol forms to ASCII. evaluate then drives one parser object over that text, with m_pos as the
 * shared read cursor and m_depth counting nesting. Every error throws a ParseError from fail
 * carrying the message and the cursor, and evaluate turns it into a Result, so each parser serves
 * a single evaluation.
 */
#include "lookup/CalcParser.h"

#include "core/Variant.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Bound on nested signs, powers and parentheses counted together, so input such as 101 opening
// parentheses ends in an error instead of ever deeper recursion.
constexpr int kMaxDepth = 100;

struct ParseError {
    QString message;
    int position;
};

// The full-width and symbol forms an input method gives, as ASCII.
QString normalised(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The full-width block U+FF01..U+FF5E lines up with ASCII 0x21..0x7E, so subtracting
        // 0xFEE0 maps, for example, U+FF0B (full-width plus) to '+'.
        if (u >= 0xFF01 && u <= 0xFF5E)
            result += QChar(u - 0xFEE0);
        else if (c == QChar(0x00D7))
            result += QLatin1Char('*');
        else if (c == QChar(0x00F7))
            result += QLatin1Char('/');
        else if (c == QChar(0x3000))
            result += QLatin1Char(' ');
        else
            result += c;
    }
    return result;
}

// Message lookup under the "CalcParser" translation context, used for all of the parser's errors.
QString tr(const char *text)
{
    return QCoreApplication::translate("CalcParser", text);
}

} // namespace

CalcParser::CalcParser(const QString &text)
    : m_text(normalised(text))
{
}

CalcParser::Result CalcParser::evaluate(const QString &expression)
{
    CalcParser parser(expression);
    Result result;
    try {
        parser.skipSpaces();
        // Checked before parsing so blank input gets its own message instead of "ends too early".
        if (parser.m_pos >= parser.m_text.size())
            parser.fail(tr("The expression is empty."));
        const double value = parser.expression();
        parser.skipSpaces();
        // Text left after a complete expression, as in "2 3", is an error at the first leftover
        // character.
        if (parser.m_pos < parser.m_text.size())
            parser.fail(tr("Unexpected \"%1\".").arg(parser.m_text.at(parser.m_pos)));
        // Each literal is finite, but arithmetic can still overflow: "1e308*10" gives infinity and
        // is refused here.
        if (!std::isfinite(value))
            parser.fail(tr("The result is too large."));
        result.ok = true;
        result.value = value == 0 ? 0 : value; // no "-0"
    } catch (const ParseError &e) {
        result.error = e.message;
        result.position = e.position;
    }
    return result;
}

QString CalcParser::format(double value)
{
    return tessaro::Variant::floatToText(value);
}

void CalcParser::fail(const QString &message) const
{
    // The reported position is the cursor at the time of the call, so callers move m_pos first
    // when the error should point elsewhere.
    throw ParseError{message, m_pos};
}

void CalcParser::skipSpaces()
{
    while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
        ++m_pos;
}

QChar CalcParser::peek()
{
    skipSpaces();
    // A null QChar marks the end of the text; no operator or bracket comparison in the grammar
    // matches it.
    return m_pos < m_text.size() ? m_text.at(m_pos) : QChar();
}

// expression := term (('+' | '-') term)*
double CalcParser::expression()
{
    double value = term();
    // Looping instead of recursing makes + and - left-associative: "8-3-2" is (8-3)-2 = 3.
    for (QChar op = peek(); op == QLatin1Char('+') || op == QLatin1Char('-'); op = peek()) {
        ++m_pos;
        const double right = term();
        value = op == QLatin1Char('+') ? value + right : value - right;
    }
    return value;
}

// term := factor (('*' | '/' | '%') factor)*
double CalcParser::term()
{
    double value = factor();
    for (QChar op = peek(); op == QLatin1Char('*') || op == QLatin1Char('/') || op == QLatin1Char('%'); op = peek()) {
        ++m_pos;
        // Position just after the operator, so a division-by-zero error points at the divisor: in
        // "1/0" it is 2.
        const int at = m_pos;
        const double right = factor();
        if ((op == QLatin1Char('/') || op == QLatin1Char('%')) && right == 0) {
            m_pos = at;
            fail(tr("Division by zero."));
        }
        // std::fmod keeps the sign of the left operand: "-7%3" gives -1.
        value = op == QLatin1Char('*') ? value * right : op == QLatin1Char('/') ? value / right : std::fmod(value, right);
    }
    return value;
}

// factor := ('+' | '-') factor | power
double CalcParser::factor()
{
    const QChar c = peek();
    if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
        ++m_pos;
        // Each sign recurses, so a long run of signs counts toward the depth limit.
        if (++m_depth > kMaxDepth)
            fail(tr("The expression is nested too deeply."));
        const double value = factor();
        --m_depth;
        // A sign applies to the whole power below it: "-2^2" is -(2^2) = -4.
        return c == QLatin1Char('-') ? -value : value;
    }
    return power();
}

// power := primary ('^' factor)?   (right-associative, binds tighter than a sign on its left)
double CalcParser::power()
{
    const double base = primary();
    if (peek() != QLatin1Char('^'))
        return base;
    ++m_pos;
    if (++m_depth > kMaxDepth)
        fail(tr("The expression is nested too deeply."));
    // The exponent is parsed with factor, which reaches power again, so "2^3^2" is 2^(3^2) = 512
    // and "2^-1" is 0.5.
    const double exponent = factor();
    --m_depth;
    const double value = std::pow(base, exponent);
    // A negative base with a fractional exponent gives NaN: "(-8)^0.5" fails, while "-8^0.5" is
    // -(8^0.5) and succeeds.
    if (std::isnan(value))
        fail(tr("The power is not defined."));
    return value;
}

// primary := number | '(' expression ')'
double CalcParser::primary()
{
    const QChar c = peek();
    if (c == QLatin1Char('(')) {
        ++m_pos;
        if (++m_depth > kMaxDepth)
            fail(tr("The expression is nested too deeply."));
        const double value = expression();
        --m_depth;
        // peek skips spaces first, so "( 1 + 2 )" closes correctly.
        if (peek() != QLatin1Char(')'))
            fail(tr("A closing parenthesis is missing."));
        ++m_pos;
        return value;
    }
    // A leading point also starts a number, so ".5" is 0.5.
    if (c.isDigit() || c == QLatin1Char('.'))
        return number();
    if (c.isNull())
        fail(tr("The expression ends too early."));
    // fail never returns, so no value is needed after it.
    fail(tr("Unexpected \"%1\".").arg(c));
}

// number := digits ['.' digits] [('e'|'E') ['+'|'-'] digits]
double CalcParser::number()
{
    const int start = m_pos;
    QString digits;
    bool seenDigit = false;
    bool seenPoint = false;
    while (m_pos < m_text.size()) {
        const QChar c = m_text.at(m_pos);
        // Only ASCII digits are taken; other digits that QChar::isDigit accepts stop the scan, and
        // with no digit read yet the number fails.
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
            seenDigit = true;
        } else if (c == QLatin1Char('.') && !seenPoint) {
            digits += c;
            seenPoint = true;
        } else {
            break;
        }
        ++m_pos;
    }
    if (!seenDigit) {
        m_pos = start;
        fail(tr("A number is expected."));
    }
    // The exponent is read straight from the text without skipping spaces, so "2e3" is 2000 but in
    // "2 e3" the e is unexpected.
    if (m_pos < m_text.size() && (m_text.at(m_pos) == QLatin1Char('e') || m_text.at(m_pos) == QLatin1Char('E'))) {
        int p = m_pos + 1;
        QString exponent = QStringLiteral("e");
        if (p < m_text.size() && (m_text.at(p) == QLatin1Char('+') || m_text.at(p) == QLatin1Char('-')))
            exponent += m_text.at(p++);
        const int digitsStart = p;
        while (p < m_text.size() && m_text.at(p).isDigit() && m_text.at(p).unicode() < 128)
            exponent += m_text.at(p++);
        // An e with no digits after the optional sign, as in "3e+", fails at the place where
        // digits were expected.
        if (p == digitsStart) {
            m_pos = p;
            fail(tr("The exponent has no digits."));
        }
        digits += exponent;
        m_pos = p;
    }
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // An out-of-range literal such as "1e999" is reported at the start of the number.
    if (!ok || !std::isfinite(value)) {
        m_pos = start;
        fail(tr("The number %1 is out of range.").arg(digits));
    }
    return value;
}
