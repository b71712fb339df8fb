#include "ImportTexts.h"

#include <cmath>
#include <cstdio>

namespace vantrel {

namespace {
const QString kFieldEnd = QStringLiteral(";&&;");
const QString kCrLf = QStringLiteral("\r\n");

// The number a text starts with, read as plain decimal digits with one
// optional point; 0 when it does not start with one.
double leadingNumber(const QString &text)
{
    qsizetype end = 0;
    bool point = false;
    if (end < text.size() && (text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('+')))
        ++end;
    while (end < text.size()) {
        const QChar c = text.at(end);
        // isDigit also accepts digits of other scripts; the bound keeps the scan to 0 to 9. An "E"
        // ends the scan, so an exponent is left out of the number.
        if (c.isDigit() && c.unicode() < 128) {
            ++end;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
            ++end;
        } else {
            break;
        }
    }
    bool ok = false;
    const double value = text.left(end).toDouble(&ok);
    // An empty text, a lone sign or a lone point fails the conversion and counts as 0.
    return ok ? value : 0.0;
}
} // namespace

QString decimalText(double value)
{
    // Zero, infinity and NaN leave here because the digit handling below needs a finite value with
    // a nonzero first digit.
    if (value == 0.0 || !std::isfinite(value))
        return value == 0.0 ? QStringLiteral("0") : QString::number(value);
    char buffer[64];
    // One digit before the point and 14 after it make the 15 significant digits, already rounded.
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    // d.dddddddddddddde±XX: digits without trailing zeros, and the exponent.
    QString text = QString::fromLatin1(buffer);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    const int exponent = text.mid(e + 1).toInt();
    const bool negative = text.startsWith(QLatin1Char('-'));
    QString digits = text.left(e).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString result;
    const qsizetype sig = digits.size();
    // The zeros after the point plus the digits decide the form. 1/12 has one zero and 15 digits,
    // 16 in all, so it takes the exponent form; 1/3 has no zero and 15 digits and stays plain.
    if (exponent >= 15 || (exponent < 0 && (-exponent - 1) + sig > 15)) {
        result = digits.left(1);
        if (sig > 1)
            result += QLatin1Char('.') + digits.mid(1);
        result += QStringLiteral("E%1%2")
                      .arg(exponent < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                      .arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        result = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (sig > exponent + 1) {
        // For 12.5 the digits are "125" and the exponent is 1, so two digits go before the point.
        result = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    } else {
        // For 1200 the digits are "12" and the exponent is 3, so two zeros are put back.
        result = digits + QString(exponent + 1 - sig, QLatin1Char('0'));
    }
    return negative ? QLatin1Char('-') + result : result;
}

QString removeExponentText(const QString &text)
{
    const qsizetype at = text.indexOf(QStringLiteral("E-"));
    if (at < 0)
        return text;
    const int exponent = text.mid(at + 2).toInt();
    const double mantissa = leadingNumber(text.left(at));
    double m = leadingNumber(decimalText(mantissa).left(5));
    for (int i = 0; i < exponent; ++i)
        m *= 0.1;
    // Multiplying by 0.1 repeatedly gathers small binary errors, which the rounding to 15 digits
    // removes again.
    return decimalText(m);
}

int importPercentage(long k, long lineCount)
{
    const double r = lineCount > 0 ? double(k) / double(lineCount) : 0.0;
    // The exponent must go before the cut to four characters: 1/12 would otherwise be cut to
    // "8.33" instead of "0.08". The cut drops digits without rounding, so 2/3 becomes "0.66" and
    // gives 66.
    const QString t = removeExponentText(decimalText(r));
    // Rounded half to even, as the program's whole-number rounding does.
    const double p = std::nearbyint(leadingNumber(t.left(4)) * 100.0);
    // A line count of zero or a ratio below 0.01 arrives here as 0 and is shown as 1.
    if (p > 100 || p == 0)
        return 1;
    return int(p);
}

QString nextImportCaption(const QString &caption, const QString &tag)
{
    // Only the first line carries the dots; the percentage line of the previous state is dropped
    // and built anew from tag.
    const qsizetype lineEnd = caption.indexOf(kCrLf);
    const QString first = lineEnd < 0 ? caption : caption.left(lineEnd);
    QString next = kImportingCaption;
    if (first.startsWith(kImportingCaption)) {
        const QString dots = first.mid(kImportingCaption.size());
        // Three dots, or any other ending, match none of these and fall back to the caption
        // without dots.
        if (dots.isEmpty() || dots == QLatin1String(".") || dots == QLatin1String(".."))
            next = first + QLatin1Char('.');
    }
    if (!tag.isEmpty())
        next += kCrLf + QStringLiteral("Import is Approximately ") + tag + QStringLiteral(" Complete");
    return next;
}

QStringList splitFields(const QString &line, const QString &delimiter)
{
    // Empty parts are kept so that later fields stay in their columns: "a,,b" split at "," gives
    // three fields.
    return line.split(delimiter, Qt::KeepEmptyParts);
}

QString headerText(const QStringList &fields)
{
    QString text;
    for (const QString &field : fields)
        text += field + kFieldEnd;
    return text;
}

QStringList headerNames(const QString &header)
{
    QStringList names = header.split(kFieldEnd, Qt::KeepEmptyParts);
    // The separator after the last field leaves one empty piece at the end. An empty header splits
    // into just that piece, so it gives no names.
    names.removeLast();
    return names;
}

QString bracketed(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

ImportDialect importDialectOf(const QString &typeText)
{
    return typeText.toUpper() == QLatin1String("POSTGRESQL") ? ImportDialect::PostgreSql : ImportDialect::Brackets;
}

QString doubleQuoted(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

namespace {
QString quotedName(const QString &name, ImportDialect dialect)
{
    return dialect == ImportDialect::PostgreSql ? doubleQuoted(name) : bracketed(name);
}
} // namespace

QString createTableStatement(const QString &table, const QStringList &names, ImportDialect dialect)
{
    const bool postgreSql = dialect == ImportDialect::PostgreSql;
    QString text = postgreSql ? QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" ( ")
                              : QStringLiteral("CREATE TABLE [dbo].") + bracketed(table) + QStringLiteral(" ( ");
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += QLatin1Char(' ') + quotedName(names.at(i), dialect) + QStringLiteral(" varchar (500)  NULL ");
    }
    return text + (postgreSql ? QStringLiteral(") ") : QStringLiteral(") ON [PRIMARY] "));
}

QString insertColumnList(const QStringList &names, ImportDialect dialect)
{
    if (names.isEmpty())
        return {};
    QString text = QStringLiteral(" (");
    for (const QString &name : names)
        text += quotedName(name, dialect) + QLatin1Char(',');
    text.chop(1);
    return text + QStringLiteral(") ");
}

QString literalValues(const QString &line, const QString &delimiter, const QString &typeText)
{
    QString text = line;
    if (typeText.toUpper() == QLatin1String("MYSQL"))
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Quotes are doubled before the delimiters are replaced, because the replacement brings in
    // quotes that must stay single: a'b,c with the delimiter "," becomes 'a''b','c'.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    text.replace(delimiter, QStringLiteral("','"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString insertStatement(const QString &table, const QString &columnList, const QString &values)
{
    // All three parts go in unchanged, so quoting has to be done before the call, as
    // insertColumnList and literalValues do for theirs.
    return QStringLiteral(" insert into ") + table + QLatin1Char(' ') + columnList + QStringLiteral(" values (") +
           values + QLatin1Char(')');
}

QString parameterMarkers(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

}  // namespace vantrel
