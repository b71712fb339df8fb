#pragma once

// Thin owners and helpers around the unixODBC wide-character API.

#include "DbError.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <utility>

namespace vantrel::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use UTF-16 SQLWCHAR");

// Owns one ODBC handle and frees it exactly once.
class Handle {
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&other) noexcept { *this = std::move(other); }
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            type_ = other.type_;
            handle_ = std::exchange(other.handle_, SQLHANDLE{});
        }
        return *this;
    }

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    // Lets go of the handle without freeing it (its connection freed it).
    void forget() { handle_ = SQL_NULL_HANDLE; }
    void reset()
    {
        if (handle_ != SQL_NULL_HANDLE)
            SQLFreeHandle(type_, std::exchange(handle_, SQLHANDLE{}));
    }

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// The process-wide ODBC environment (ODBC 3 behaviour).
SQLHENV environment();

// Allocates a child handle, raising a DbError on failure.
Handle allocate(SQLSMALLINT type, SQLHANDLE parent);

// All diagnostic records of a handle.
std::vector<DbDiagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// The DbError for a failed call on a handle.
DbError errorFrom(SQLSMALLINT type, SQLHANDLE handle, const QString &fallback);

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Raises the handle's error when rc is a failure; returns rc otherwise.
SQLRETURN check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *what);

// A text attribute of a result column, empty when the driver has none.
QString columnAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT attribute);

// Sends a statement text to the driver. A driver without wide-character
// entry points gets the text as UTF-8 through the narrow ones: the driver
// manager would otherwise squeeze it through UCS-2, and one character
// outside that (an emoji) cuts every character of the text to its low byte.
SQLRETURN execDirect(SQLHSTMT statement, const QString &text, bool utf8);
SQLRETURN prepare(SQLHSTMT statement, const QString &text, bool utf8);

// Moves to the statement's next result. A driver that does not implement
// SQLMoreResults (the driver manager answers IM001 for it) has no later
// results: that is SQL_NO_DATA, not a failure.
SQLRETURN moreResults(SQLHSTMT statement);

inline SQLWCHAR *wide(const QString &text)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<QChar *>(text.constData()));
}
inline QString fromWide(const SQLWCHAR *text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}

} // namespace vantrel::odbc
