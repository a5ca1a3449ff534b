/*
 * Implements Format, which walks the pattern once, copying plain characters and parsing each
 * placeholder as flags, width, precision, ignored length modifiers and a kind letter. Arguments
 * are taken strictly in order, one per placeholder; any parse error or kind mismatch, including a
 * conversion failure inside Variant, surfaces as EConvertError through invalid.
 */
#include "core/Format.h"

namespace tessaro {

EConvertError::~EConvertError() = default;

namespace {

[[noreturn]] void invalid(const QString &pattern)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

QString pad(const QString &text, int width, bool left, QChar fill = QLatin1Char(' '))
{
    if (text.size() >= width)
        return text;
    // Width counts UTF-16 units; text already as wide or wider is returned uncut.
    const QString padding(width - text.size(), fill);
    return left ? text + padding : padding + text;
}

} // namespace

QString Format(const QString &pattern, const VariantList &args)
{
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A lone '%' at the end of the pattern is invalid.
        if (++i >= pattern.size())
            invalid(pattern);
        if (pattern.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool left = false;
        bool zero = false;
        bool plus = false;
        for (; i < pattern.size(); ++i) {
            const QChar f = pattern.at(i);
            if (f == QLatin1Char('-'))
                left = true;
            else if (f == QLatin1Char('0'))
                zero = true;
            else if (f == QLatin1Char('+'))
                plus = true;
            else
                break;
        }
        int width = 0;
        while (i < pattern.size() && pattern.at(i).isDigit())
            width = width * 10 + pattern.at(i++).digitValue();
        int precision = -1;
        if (i < pattern.size() && pattern.at(i) == QLatin1Char('.')) {
            precision = 0;
            ++i;
            while (i < pattern.size() && pattern.at(i).isDigit())
                precision = precision * 10 + pattern.at(i++).digitValue();
        }
        while (i < pattern.size() && QStringLiteral("lhL").contains(pattern.at(i)))
            ++i; // length modifiers mean nothing for variants
        // Arguments left over after the last placeholder are ignored.
        if (i >= pattern.size() || next >= args.size())
            invalid(pattern);
        const Variant &arg = args.at(next++);
        // Kind letters are case-insensitive, so %S acts as %s and %X as %x; hex digits are always
        // upper case.
        const QChar kind = pattern.at(i).toLower();
        QString text;
        try {
            switch (kind.unicode()) {
            case 's':
                if (arg.isArray() || arg.isObject())
                    invalid(pattern);
                text = arg.toString();
                if (precision >= 0)
                    text.truncate(precision);
                break;
            case 'd':
            case 'i':
            case 'u':
                if (arg.kind() != Variant::Kind::Integer && arg.kind() != Variant::Kind::Boolean)
                    invalid(pattern);
                text = QString::number(arg.toInt64());
                if (plus && arg.toInt64() >= 0)
                    text.prepend(QLatin1Char('+'));
                break;
            case 'x':
                if (arg.kind() != Variant::Kind::Integer)
                    invalid(pattern);
                text = QString::number(arg.toInt64(), 16).toUpper();
                break;
            case 'f':
            case 'g':
            case 'e':
            case 'n':
            case 'm':
                if (!arg.isNumeric())
                    invalid(pattern);
                // 'n' and 'm' print as fixed-point; without a precision, 'g' uses 15 significant
                // digits and the others 2 decimals. Worked example: %08.3f with 3.14159 gives
                // "3.142", padded to "0003.142".
                text = QString::number(arg.toDouble(), kind == QLatin1Char('n') || kind == QLatin1Char('m') ? 'f' : char(kind.unicode()),
                                       precision < 0 ? (kind == QLatin1Char('g') ? 15 : 2) : precision);
                if (plus && arg.toDouble() >= 0)
                    text.prepend(QLatin1Char('+'));
                break;
            case 'c':
                // An integer is read as a UTF-16 code; anything else gives its first character.
                text = arg.kind() == Variant::Kind::Integer ? QString(QChar(char16_t(arg.toInt()))) : arg.toString().left(1);
                break;
            default: invalid(pattern);
            }
        } catch (const EVariantError &) {
            invalid(pattern);
        }
        const bool numeric = kind != QLatin1Char('s') && kind != QLatin1Char('c');
        // Zero fill applies only to numeric kinds and only when not left-aligned, so "-" wins over
        // "0". Worked example: %-6s with "ab" gives "ab" followed by four spaces.
        out += pad(text, width, left, zero && numeric && !left ? QLatin1Char('0') : QLatin1Char(' '));
    }
    return out;
}

} // namespace tessaro
