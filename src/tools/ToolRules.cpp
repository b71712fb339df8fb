/*
 * Gathers the texts and rules that the tools share without needing a window: connection strings
 * and error messages, which catalog objects count, how object names are quoted into statements,
 * how rows become text, and how a comparison is reported. The functions keep no state. The row
 * functions append to a string the caller owns.
 */
#include "ToolRules.h"

#include "DbError.h"
#include "DbRecordset.h"
#include "Utf8Text.h"

namespace vantrel::tools {

QString connectionString(const QString &server, const QString &user, const QString &password,
                         const QString &database)
{
    return QStringLiteral("Driver={SQL Server};Server=") + server.trimmed() + QStringLiteral(";UID=") +
           user.trimmed() + QStringLiteral(";PWD=") + password.trimmed() +
           QStringLiteral(";WSID=ZUDOVURAD;Language=us_english;Database=") + database.trimmed() +
           QStringLiteral(";DSN=;");
}

// otherPrefix is used only for other errors: "Error " and 5 give "Error 5".
QString failureMessage(long number, const QString &otherPrefix)
{
    if (number == DbError::NotFound)
        return QStringLiteral("Could not find Database: Check database and server names.");
    if (number == DbError::LoginFailed)
        return QStringLiteral("Problem with Login: Check username and password.");
    return otherPrefix + QString::number(number);
}

bool isSystemTable(const QString &objectType)
{
    return objectType == QLatin1String("system table");
}

// User tables are searched in either case; system tables only when checkSystems is set. The match
// is exact, letter case included.
bool isSearchedObject(const QString &objectType, bool checkSystems)
{
    return objectType == QLatin1String("user table") || (checkSystems && isSystemTable(objectType));
}

QString objectKindText(bool tables)
{
    return tables ? QStringLiteral("USER TABLE") : QStringLiteral("STORED PROCEDURE");
}

// Only objectType is put in upper case, so kindText must already be, as objectKindText() returns
// it: "user table" matches "USER TABLE".
bool isListedObject(const QString &objectType, const QString &kindText)
{
    return objectType.toUpper() == kindText;
}

// The name as shown to the user, with brackets inside it left alone. Statements use
// listedReference(), which doubles them.
QString objectEntry(const QString &owner, const QString &name)
{
    return QLatin1Char('[') + owner + QStringLiteral("].[") + name + QLatin1Char(']');
}

QString quoteName(const QString &name)
{
    QString quoted = name;
    // A closing bracket within a name is doubled so that it does not end the quoting: a]b becomes
    // [a]]b].
    quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}

QString listedReference(const QString &owner, const QString &name)
{
    return quoteName(owner) + QLatin1Char('.') + quoteName(name);
}

// The typed text is bracketed as a single name, so dbo.x becomes [dbo.x]. The plain text is kept
// beside it.
ObjectName ObjectName::typed(const QString &text)
{
    return {text, quoteName(text), text};
}

ObjectName ObjectName::listed(const QString &owner, const QString &name)
{
    const QString reference = listedReference(owner, name);
    return {objectEntry(owner, name), reference, reference};
}

QString tableStatement(const ObjectName &name)
{
    return QStringLiteral("select * from ") + name.reference;
}

QString procedureStatement(const ObjectName &name)
{
    QString literal = name.procedure;
    // The name stands inside a string literal here, so quotes are doubled: [dbo].[it's] is sent as
    // '[dbo].[it''s]'.
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("sp_helptext '") + literal + QLatin1Char('\'');
}

// The bar goes before each field, the first included: a and b append "|a|b". What out already
// holds stays.
void appendSearchRowText(const DbRecordset &rows, QString &out)
{
    const int count = rows.fieldCount();
    for (int field = 0; field < count; ++field) {
        out += QLatin1Char('|');
        appendUtf8(out, rows.utf8(field));
    }
}

// Here the fields follow each other with no bar: a and b append "ab".
void appendCompareRowText(const DbRecordset &rows, QString &out)
{
    const int count = rows.fieldCount();
    for (int field = 0; field < count; ++field)
        appendUtf8(out, rows.utf8(field));
}

// For a whole database the names are ignored and the message starts with "All". The status is the
// short form, without names or full stop.
CompareOutcome compareOutcome(bool tables, bool difference, bool wholeDatabase, const QString &name1,
                              const QString &name2)
{
    const QString kind = tables ? QStringLiteral("Tables") : QStringLiteral("Stored Procedures");
    const QString verdict = difference ? QStringLiteral(" are not identicle") : QStringLiteral(" are identicle");
    CompareOutcome outcome;
    outcome.message = wholeDatabase ? QStringLiteral("All ") + kind + verdict + QLatin1Char('.')
                                    : kind + QLatin1Char(' ') + name1 + QStringLiteral(" and ") + name2 + verdict +
                                          QLatin1Char('.');
    outcome.icon = difference ? Dialogs::Icon::Warning : Dialogs::Icon::Information;
    outcome.status = kind + verdict;
    return outcome;
}

// A and B give "A <> B" when they differ and "A = B" when they match. The CR LF ending is the one
// Form10::SetLog() expects.
QString compareLogLine(const QString &name1, const QString &name2, bool difference)
{
    return name1 + (difference ? QStringLiteral(" <> ") : QStringLiteral(" = ")) + name2 + QStringLiteral("\r\n");
}

QString notFoundLine(const QString &name, const QString &database)
{
    return name + QStringLiteral(" is not found in ") + database.trimmed() + QStringLiteral("\r\n");
}

} // namespace vantrel::tools
