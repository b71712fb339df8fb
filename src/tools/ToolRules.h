#pragma once

// The rules of the tools window that need no window: connection strings,
// the object listing's filters, the row texts, quoting of object names in
// statements, the failure and outcome texts.

#include "Dialogs.h"

#include <QString>
#include <QStringList>

namespace vantrel {

class DbRecordset;

namespace tools {

// "Driver={SQL Server};Server=...;UID=...;PWD=...;WSID=ZUDOVURAD;
// Language=us_english;Database=...;DSN=;", each field trimmed.
QString connectionString(const QString &server, const QString &user, const QString &password,
                         const QString &database);

// The message of a failed search or connect: the two known numbers have
// their own texts, any other is otherPrefix + the number in decimal.
QString failureMessage(long number, const QString &otherPrefix);

// Listing rows the value search reads: "user table" exactly, and with
// "Check Systems" ticked also "system table".
bool isSearchedObject(const QString &objectType, bool checkSystems);
bool isSystemTable(const QString &objectType);

// The object kind the compare lists show, by the option buttons.
QString objectKindText(bool tables);
// A listing row whose type, turned to upper case, is the kind.
bool isListedObject(const QString &objectType, const QString &kindText);

// "[" + owner + "].[" + name + "]": the entry text of a listed object and
// the table name the value search shows; names as the server gives them.
QString objectEntry(const QString &owner, const QString &name);

// A name in square brackets, any "]" inside doubled.
QString quoteName(const QString &name);

// A listed object as a statement refers to it: owner and name each
// quoted. For ordinary names this is the entry text itself.
QString listedReference(const QString &owner, const QString &name);

// What a compare statement names: a typed text, or a listed object.
struct ObjectName {
    QString text;      // as the user sees it (log lines, messages)
    QString reference; // a table reference safe to put after FROM
    QString procedure; // the name handed to sp_helptext

    static ObjectName typed(const QString &text);
    static ObjectName listed(const QString &owner, const QString &name);
};

QString tableStatement(const ObjectName &name);     // "select * from " + reference
QString procedureStatement(const ObjectName &name); // "sp_helptext '" + name + "'", quotes doubled

// The value search's text of the current row: "|" and the value text of
// each column in order (a null value adds nothing after its "|").
// Appends to out, which the caller clears, so a long search reuses it.
void appendSearchRowText(const DbRecordset &rows, QString &out);

// The compare's text of the current row: the value texts joined with no
// separator.
void appendCompareRowText(const DbRecordset &rows, QString &out);

// How a comparison ends: the message, its icon and the status line after it.
struct CompareOutcome {
    QString message;
    Dialogs::Icon icon = Dialogs::Icon::None;
    QString status;
};
CompareOutcome compareOutcome(bool tables, bool difference, bool wholeDatabase, const QString &name1,
                              const QString &name2);

// One log line of a compared pair, CR LF included.
QString compareLogLine(const QString &name1, const QString &name2, bool difference);
// One line of an object found in one database only.
QString notFoundLine(const QString &name, const QString &database);

} // namespace tools
} // namespace vantrel
