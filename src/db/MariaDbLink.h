#pragma once

// One connection to a MySql or MariaDB server through MariaDB's client
// library, shared by its session and its statements.
//
// Results are read unbuffered: while a statement's rows (or the later
// results of its text) are still coming, the connection can carry nothing
// else. The statement that has the connection in that state is its stream
// owner; a call of any other statement first has the owner set aside what
// is left of its stream, so both go on as if each had the connection alone.

#include "DbError.h"
#include "NativeTarget.h"

#include <mysql.h>

#include <atomic>
#include <functional>
#include <vector>

namespace vantrel::mariadb {

// What a statement with an unfinished stream has to do when another needs
// the connection, or when the connection closes under it.
class StreamOwner {
public:
    // Reads everything still coming for this statement into its own
    // memory; the connection is free afterwards.
    virtual void setAside() = 0;
    // Forgets what is still coming without reading it (the connection
    // closes next).
    virtual void dropStream() = 0;

    // Any thread: whether the connection carries this statement's stream.
    bool streaming() const { return streaming_; }

protected:
    ~StreamOwner() = default;

private:
    friend class Link;
    std::atomic<bool> streaming_{false};
};

// The error of the last call on mysql (or on statement).
DbError errorOf(MYSQL *mysql);
DbError errorOf(MYSQL_STMT *statement);
// The server's answer to a statement stopped by a KILL QUERY.
constexpr unsigned int kQueryInterrupted = 1317;
DbError cancelledError();

class Link {
public:
    // Connects, or raises the server's or the library's error.
    Link(const NativeTarget &target, int loginTimeoutSeconds);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // The connection, for a call on the connection's thread; only while
    // open() is true.
    MYSQL *mysql() const { return mysql_; }
    bool open() const { return !closed_; }
    // Raises a clear error once the connection is closed.
    void requireOpen() const;

    // Before a call on the connection: the statement whose stream it still
    // carries sets that aside.
    void setAsideStream();
    // The statement whose stream now comes over the connection.
    void own(StreamOwner *by);
    // The stream of `by` has ended: the connection is free.
    void release(StreamOwner *by);
    bool owns(const StreamOwner *by) const { return owner_ == by; }

    // Closes a prepared statement of the library: now when the connection
    // is free, else as soon as it is.
    void retire(MYSQL_STMT *statement);

    // Any thread: stops the statement that runs on the connection now with
    // KILL QUERY, sent over a connection of its own that gives up soon on a
    // server that does not answer. Nothing is sent when stillRunning, asked
    // once that connection is open, says the call to stop has ended.
    void killRunningQuery(const std::function<bool()> &stillRunning = {}) const;

    // Rolls back a transaction left open and closes the connection; later
    // calls do nothing.
    void close();

    // Whether the server runs an array of parameter rows as one execute.
    bool takesArrays() const { return takesArrays_; }
    // The most bytes one command may send the server; asked once.
    unsigned long long largestPacket();

private:
    void closeRetired();
    void disown();

    NativeTarget target_; // kept for the cancel's own connection
    MYSQL *mysql_ = nullptr;
    unsigned long threadId_ = 0;
    std::atomic<bool> closed_{false};
    bool takesArrays_ = false;
    unsigned long long largestPacket_ = 0;
    StreamOwner *owner_ = nullptr;
    std::vector<MYSQL_STMT *> retired_;
};

} // namespace vantrel::mariadb
