#include "MariaDbLink.h"

#include <algorithm>
#include <mutex>

namespace vantrel::mariadb {

namespace {

// A cancel reaches the server over a connection of its own; a server that
// stopped answering must not hold it for long.
constexpr unsigned int kCancelTimeoutSeconds = 2;
// Used when the server does not say how large a command may be.
constexpr unsigned long long kSmallestPacket = 1 << 20;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

DbError errorFrom(unsigned int number, const char *state, const char *message)
{
    const QString text = QString::fromUtf8(message);
    if (number == 0)
        return DbError(DbError::NotFound, text.isEmpty() ? QStringLiteral("The MariaDB client library failed.") : text);
    return DbError(errorNumberFor({DbDiagnostic{QString::fromLatin1(state), long(number), text}}), text);
}

QByteArray hostOf(const NativeTarget &target)
{
    return target.host.isEmpty() ? QByteArrayLiteral("localhost") : target.host.toUtf8();
}

// Connects mysql to the target's server, on its database when one is given.
bool connect(MYSQL *mysql, const NativeTarget &target, bool withDatabase, unsigned long flags)
{
    const QByteArray host = hostOf(target);
    const QByteArray user = target.user.toUtf8();
    QByteArray password = target.password.toUtf8();
    const QByteArray database = target.database.toUtf8();
    const bool connected =
        mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(),
                           withDatabase && !database.isEmpty() ? database.constData() : nullptr,
                           unsigned(std::max(target.port, 0)), nullptr, flags) != nullptr;
    password.fill('\0');
    return connected;
}

void setTimeout(MYSQL *mysql, mysql_option option, unsigned int seconds)
{
    mysql_optionsv(mysql, option, &seconds);
}

} // namespace

DbError errorOf(MYSQL *mysql) { return errorFrom(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql)); }

DbError errorOf(MYSQL_STMT *statement)
{
    return errorFrom(mysql_stmt_errno(statement), mysql_stmt_sqlstate(statement), mysql_stmt_error(statement));
}

DbError cancelledError() { return DbError(DbError::Cancelled, QStringLiteral("Operation cancelled"), true); }

Link::Link(const NativeTarget &target, int loginTimeoutSeconds) : target_(target)
{
    initLibrary();
    mysql_ = mysql_init(nullptr);
    if (!mysql_)
        throw DbError(DbError::NotFound, QStringLiteral("The MariaDB client library could not be initialised."));
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (loginTimeoutSeconds > 0)
        setTimeout(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, unsigned(loginTimeoutSeconds));
    // A server cannot make the program send it a file of this machine.
    unsigned int noLocalFiles = 0;
    mysql_optionsv(mysql_, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    // CLIENT_FOUND_ROWS: an UPDATE counts the rows it matched, also those
    // whose values stay as they were, as the other engines do.
    if (!connect(mysql_, target_, true, CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS)) {
        const DbError failure = errorOf(mysql_);
        mysql_close(mysql_);
        mysql_ = nullptr;
        closed_ = true;
        throw failure;
    }
    threadId_ = mysql_thread_id(mysql_);
    unsigned long long extended = 0;
    if (mariadb_get_infov(mysql_, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) == 0)
        takesArrays_ = extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32);
}

Link::~Link() { close(); }

void Link::requireOpen() const
{
    if (closed_)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is closed."));
}

void Link::own(StreamOwner *by)
{
    owner_ = by;
    by->streaming_ = true;
}

void Link::disown()
{
    if (owner_)
        owner_->streaming_ = false;
    owner_ = nullptr;
}

void Link::setAsideStream()
{
    if (owner_) {
        owner_->setAside();
        disown();
    }
    closeRetired();
}

void Link::release(StreamOwner *by)
{
    if (owner_ != by)
        return;
    disown();
    closeRetired();
}

void Link::retire(MYSQL_STMT *statement)
{
    if (!statement)
        return;
    // Once the connection has closed, the library has let go of it: closing
    // it frees its memory only.
    if (closed_ || !owner_) {
        mysql_stmt_close(statement);
        return;
    }
    retired_.push_back(statement);
}

void Link::closeRetired()
{
    for (MYSQL_STMT *statement : retired_)
        mysql_stmt_close(statement);
    retired_.clear();
}

void Link::killRunningQuery(const std::function<bool()> &stillRunning) const
{
    if (closed_)
        return;
    MYSQL *killer = mysql_init(nullptr);
    if (!killer)
        return;
    setTimeout(killer, MYSQL_OPT_CONNECT_TIMEOUT, kCancelTimeoutSeconds);
    setTimeout(killer, MYSQL_OPT_READ_TIMEOUT, kCancelTimeoutSeconds);
    setTimeout(killer, MYSQL_OPT_WRITE_TIMEOUT, kCancelTimeoutSeconds);
    if (connect(killer, target_, false, 0) && (!stillRunning || stillRunning())) {
        const QByteArray kill = QByteArrayLiteral("KILL QUERY ") + QByteArray::number(qulonglong(threadId_));
        mysql_real_query(killer, kill.constData(), static_cast<unsigned long>(kill.size()));
    }
    mysql_close(killer);
}

unsigned long long Link::largestPacket()
{
    if (largestPacket_)
        return largestPacket_;
    largestPacket_ = kSmallestPacket;
    const QByteArray ask = QByteArrayLiteral("SELECT @@max_allowed_packet");
    if (mysql_real_query(mysql_, ask.constData(), static_cast<unsigned long>(ask.size())) == 0) {
        if (MYSQL_RES *answer = mysql_store_result(mysql_)) {
            if (MYSQL_ROW row = mysql_fetch_row(answer); row && row[0])
                largestPacket_ = std::max(kSmallestPacket, QByteArray(row[0]).toULongLong());
            mysql_free_result(answer);
        }
    }
    return largestPacket_;
}

void Link::close()
{
    if (closed_)
        return;
    if (owner_) {
        // Rows still coming are not read: the server ends the statement and
        // rolls back an open transaction when the connection goes.
        owner_->dropStream();
        disown();
    } else {
        closeRetired();
        unsigned int status = 0;
        if (mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
            (status & SERVER_STATUS_IN_TRANS))
            mysql_rollback(mysql_);
    }
    mysql_close(mysql_);
    mysql_ = nullptr;
    closed_ = true;
    closeRetired();
}

} // namespace vantrel::mariadb
