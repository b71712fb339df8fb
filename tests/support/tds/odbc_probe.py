#!/usr/bin/env python3
"""Checks of the server through the real FreeTDS ODBC driver for what isql cannot do:
bound parameters, query time-out and cancel (attention), transactions through
SQLEndTran, several connections at once. Uses the unixODBC library through ctypes.

    odbc_probe.py PORT TDS_VERSION      exit status 0 when every check passes
"""

import ctypes
import sys
import threading
import time

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA, SQL_ERROR = 0, 1, 100, -1
SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3 = 200, 3
SQL_ATTR_AUTOCOMMIT, SQL_ATTR_QUERY_TIMEOUT = 102, 0
SQL_COMMIT, SQL_ROLLBACK = 0, 1
SQL_C_CHAR, SQL_C_SLONG, SQL_C_DOUBLE = 1, 4, 8
SQL_VARCHAR, SQL_INTEGER, SQL_DOUBLE = 12, 4, 8
SQL_PARAM_INPUT = 1
SQL_NTS = -3
SQL_NULL_DATA = -1
SQL_DRIVER_NOPROMPT = 0

odbc = ctypes.CDLL("libodbc.so.2")
H = ctypes.c_void_p
LEN = ctypes.c_long


class OdbcError(Exception):
    def __init__(self, records):
        super().__init__("; ".join("%s/%d %s" % r for r in records))
        self.records = records

    @property
    def states(self):
        return [r[0] for r in self.records]

    @property
    def natives(self):
        return [r[1] for r in self.records]


def diag(kind, handle):
    out = []
    i = 1
    while True:
        state = ctypes.create_string_buffer(6)
        native = ctypes.c_int()
        msg = ctypes.create_string_buffer(1024)
        n = ctypes.c_short()
        rc = odbc.SQLGetDiagRec(kind, handle, i, state, ctypes.byref(native), msg, 1024,
                                ctypes.byref(n))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            return out
        out.append((state.value.decode(), native.value, msg.value.decode("utf-8", "replace")))
        i += 1


def check(rc, kind, handle):
    if rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA):
        return rc
    raise OdbcError(diag(kind, handle))


class Conn:
    env = None

    def __init__(self, port, version, database="vantrel", password="secret"):
        if Conn.env is None:
            env = H()
            odbc.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(env))
            odbc.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(SQL_OV_ODBC3), 0)
            Conn.env = env
        self.dbc = H()
        odbc.SQLAllocHandle(SQL_HANDLE_DBC, Conn.env, ctypes.byref(self.dbc))
        cs = ("Driver=FreeTDS;Server=127.0.0.1;Port=%d;UID=sa;PWD=%s;Database=%s;"
              "TDS_Version=%s;ClientCharset=UTF-8" % (port, password, database, version))
        check(odbc.SQLDriverConnect(self.dbc, None, cs.encode(), SQL_NTS, None, 0, None,
                                    SQL_DRIVER_NOPROMPT), SQL_HANDLE_DBC, self.dbc)

    def close(self):
        odbc.SQLDisconnect(self.dbc)
        odbc.SQLFreeHandle(SQL_HANDLE_DBC, self.dbc)

    def stmt(self):
        return Stmt(self)

    def autocommit(self, on):
        check(odbc.SQLSetConnectAttr(self.dbc, SQL_ATTR_AUTOCOMMIT, ctypes.c_void_p(int(on)), 0),
              SQL_HANDLE_DBC, self.dbc)

    def end_tran(self, kind):
        check(odbc.SQLEndTran(SQL_HANDLE_DBC, self.dbc, kind), SQL_HANDLE_DBC, self.dbc)


class Stmt:
    def __init__(self, conn):
        self.h = H()
        odbc.SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, ctypes.byref(self.h))
        self.keep = []

    def ok(self, rc):
        return check(rc, SQL_HANDLE_STMT, self.h)

    def close(self):
        odbc.SQLFreeHandle(SQL_HANDLE_STMT, self.h)

    def timeout(self, seconds):
        self.ok(odbc.SQLSetStmtAttr(self.h, SQL_ATTR_QUERY_TIMEOUT, ctypes.c_void_p(seconds), 0))

    def bind(self, values):
        self.keep = []
        for i, v in enumerate(values, 1):
            ind = LEN(0)
            if v is None:
                buf = ctypes.create_string_buffer(1)
                ind.value = SQL_NULL_DATA
                args = (SQL_C_CHAR, SQL_VARCHAR, 1, 0, buf, 1)
            elif isinstance(v, int):
                buf = ctypes.c_int(v)
                args = (SQL_C_SLONG, SQL_INTEGER, 10, 0, ctypes.byref(buf), 0)
            elif isinstance(v, float):
                buf = ctypes.c_double(v)
                args = (SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, ctypes.byref(buf), 0)
            else:
                data = v.encode("utf-8")
                buf = ctypes.create_string_buffer(data)
                ind.value = len(data)
                args = (SQL_C_CHAR, SQL_VARCHAR, max(len(v), 1), 0, buf, len(data) + 1)
            self.keep.append((buf, ind))
            c_type, sql_type, size, digits, ptr, buflen = args
            self.ok(odbc.SQLBindParameter(self.h, i, SQL_PARAM_INPUT, c_type, sql_type,
                                          LEN(size), ctypes.c_short(digits), ptr, LEN(buflen),
                                          ctypes.byref(ind)))

    def execute(self, sql, params=None):
        if params is not None:
            self.ok(odbc.SQLPrepare(self.h, sql.encode("utf-8"), SQL_NTS))
            self.bind(params)
            return self.ok(odbc.SQLExecute(self.h))
        return self.ok(odbc.SQLExecDirect(self.h, sql.encode("utf-8"), SQL_NTS))

    def rowcount(self):
        n = LEN()
        self.ok(odbc.SQLRowCount(self.h, ctypes.byref(n)))
        return n.value

    def ncols(self):
        n = ctypes.c_short()
        self.ok(odbc.SQLNumResultCols(self.h, ctypes.byref(n)))
        return n.value

    def fetchall(self):
        rows = []
        cols = self.ncols()
        while self.ok(odbc.SQLFetch(self.h)) != SQL_NO_DATA:
            row = []
            for c in range(1, cols + 1):
                buf = ctypes.create_string_buffer(8192)
                ind = LEN()
                self.ok(odbc.SQLGetData(self.h, c, SQL_C_CHAR, buf, 8192, ctypes.byref(ind)))
                row.append(None if ind.value == SQL_NULL_DATA else buf.value.decode("utf-8"))
            rows.append(tuple(row))
        return rows

    def catalog(self, fn, *names):
        """Run a catalog function (SQLTables, SQLColumns, ...) with string arguments."""
        args = []
        for n in names:
            if n is None:
                args += [None, 0]
            else:
                args += [n.encode("utf-8"), SQL_NTS]
        return self.ok(getattr(odbc, fn)(self.h, *args))

    def prepare(self, sql):
        self.ok(odbc.SQLPrepare(self.h, sql.encode("utf-8"), SQL_NTS))

    def col_names(self):
        names = []
        for c in range(1, self.ncols() + 1):
            buf = ctypes.create_string_buffer(256)
            n, t, nullable = ctypes.c_short(), ctypes.c_short(), ctypes.c_short()
            size, digits = ctypes.c_ulong(), ctypes.c_short()
            self.ok(odbc.SQLDescribeCol(self.h, c, buf, 256, ctypes.byref(n), ctypes.byref(t),
                                        ctypes.byref(size), ctypes.byref(digits),
                                        ctypes.byref(nullable)))
            names.append(buf.value.decode())
        return names

    def more(self):
        return self.ok(odbc.SQLMoreResults(self.h)) != SQL_NO_DATA

    def cancel(self):
        return odbc.SQLCancel(self.h)

    def close_cursor(self):
        return self.ok(odbc.SQLFreeStmt(self.h, 0))


FAILURES = []


def expect(label, got, want):
    if got == want:
        print("ok   %s" % label)
    else:
        print("FAIL %s: got %r, want %r" % (label, got, want))
        FAILURES.append(label)


def expect_error(label, fn, state=None, native=None):
    try:
        fn()
    except OdbcError as e:
        good = (state is None or state in e.states) and (native is None or native in e.natives)
        expect(label, good, True) if good else expect(label, e.records, (state, native))
        return
    expect(label, "no error", (state, native))


def run(port, version):
    c = Conn(port, version)
    s = c.stmt()
    s.execute("IF OBJECT_ID('probe') IS NOT NULL DROP TABLE probe")
    s.execute("CREATE TABLE probe (id int PRIMARY KEY, name nvarchar(50), amount float)")
    ins = c.stmt()
    for row in [(1, "Zoë €", 1.5), (2, None, None), (3, "it's", 3.0)]:
        ins.execute("INSERT INTO probe (id, name, amount) VALUES (?, ?, ?)", list(row))
    expect("bound insert count", ins.rowcount(), 1)

    s.execute("SELECT name, amount FROM probe WHERE id = ?", [1])
    expect("bound select", s.fetchall(), [("Zoë €", "1.5")])
    s.close_cursor()

    upd = c.stmt()
    upd.execute('UPDATE "probe" SET "name" = ? WHERE "id" = ? AND "name" = ?', ["new", 1, "Zoë €"])
    expect("parameterised update changes one row", upd.rowcount(), 1)
    upd.execute('UPDATE "probe" SET "name" = ? WHERE "id" = ? AND "name" = ?', ["x", 1, "old"])
    expect("parameterised update finding nothing", upd.rowcount(), 0)

    # describe before execute (sp_prepare with metadata), then sp_execute twice with the
    # same bound buffer holding another value
    prep = c.stmt()
    prep.prepare("SELECT id, name AS label FROM probe WHERE id = ?")
    prep.bind([3])
    expect("columns known before execute", prep.col_names(), ["id", "label"])
    prep.ok(odbc.SQLExecute(prep.h))
    expect("prepared statement executed", prep.fetchall(), [("3", "it's")])
    prep.close_cursor()
    prep.keep[0][0].value = 2
    prep.ok(odbc.SQLExecute(prep.h))
    expect("prepared statement executed again", prep.fetchall(), [("2", None)])
    prep.close()

    # catalog functions the driver turns into sp_tables, sp_columns, sp_pkeys, ...
    cat = c.stmt()
    cat.catalog("SQLTables", None, None, "probe", "TABLE")
    expect("SQLTables", [r[2:4] for r in cat.fetchall()], [("probe", "TABLE")])
    cat.close_cursor()
    cat.catalog("SQLColumns", None, None, "probe", None)
    expect("SQLColumns", [(r[3], r[5]) for r in cat.fetchall()],
           [("id", "int"), ("name", "nvarchar"), ("amount", "float")])
    cat.close_cursor()
    cat.catalog("SQLPrimaryKeys", None, None, "probe")
    expect("SQLPrimaryKeys", [(r[3], r[4]) for r in cat.fetchall()], [("id", "1")])
    cat.close_cursor()
    cat.ok(odbc.SQLGetTypeInfo(cat.h, 4))
    expect("SQLGetTypeInfo(SQL_INTEGER)", [r[0] for r in cat.fetchall()], ["int"])
    cat.close()

    s.execute("SELECT id FROM probe WHERE name IS NULL")
    expect("NULL parameter row still NULL", s.fetchall(), [("2",)])
    s.close_cursor()

    s.execute("UPDATE probe SET amount = 9 WHERE id > 1 SELECT @@RowCount AS 'Affected Rows'")
    expect("update count before the @@RowCount result", s.rowcount(), 2)
    expect("second result", s.more() and s.fetchall(), [("2",)])
    s.close_cursor()

    expect_error("missing table", lambda: s.execute("SELECT * FROM nowhere"), "42S02", 208)
    expect_error("missing column", lambda: s.execute("SELECT nope FROM probe"), "42S22", 207)
    expect_error("duplicate key", lambda: s.execute("INSERT INTO probe VALUES (1, 'a', 0)"),
                 "23000", 2627)
    expect_error("existing table",
                 lambda: s.execute("CREATE TABLE probe (a int)"), "42S01", 2714)

    # a statement still running when the time-out fires: attention, HYT00, connection usable
    slow = c.stmt()
    slow.timeout(1)
    started = time.monotonic()
    expect_error("query time-out", lambda: slow.execute("SELECT sleep_ms(10000)"), "HYT00")
    expect("time-out came quickly", time.monotonic() - started < 5, True)
    slow.close()
    s.execute("SELECT COUNT(*) FROM probe")
    expect("connection usable after time-out", s.fetchall(), [("3",)])
    s.close_cursor()

    # closing a cursor with unread rows sends an attention; the next query works
    s.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
              "SELECT i, 'row ' || i FROM n")
    odbc.SQLFetch(s.h)
    s.close_cursor()
    s.execute("SELECT 42")
    expect("query after closing a big result early", s.fetchall(), [("42",)])
    s.close_cursor()

    # SQLCancel from another thread stops a running statement
    cancel_stmt = c.stmt()
    timer = threading.Timer(0.5, cancel_stmt.cancel)
    timer.start()
    started = time.monotonic()
    expect_error("cancel of a running statement",
                 lambda: cancel_stmt.execute("SELECT sleep_ms(10000)"), "HY008")
    expect("cancel came quickly", time.monotonic() - started < 5, True)
    timer.join()
    cancel_stmt.close()
    s.execute("SELECT 7")
    expect("connection usable after cancel", s.fetchall(), [("7",)])
    s.close_cursor()

    # transactions through the driver (TM requests at 7.2+, SQL text at 7.1)
    c.autocommit(False)
    s.execute("UPDATE probe SET amount = 100 WHERE id = 3")
    c.end_tran(SQL_ROLLBACK)
    s.execute("SELECT amount FROM probe WHERE id = 3")
    expect("rollback undoes", s.fetchall(), [("9",)])
    s.close_cursor()
    s.execute("UPDATE probe SET amount = 5 WHERE id = 3")
    c.end_tran(SQL_COMMIT)
    c.autocommit(True)
    other = Conn(port, version)
    o = other.stmt()
    o.execute("SELECT amount FROM probe WHERE id = 3")
    expect("commit seen by another connection", o.fetchall(), [("5",)])
    o.close()
    other.close()

    s.execute("DROP TABLE probe")
    s.close()
    c.close()

    expect_error("bad password", lambda: Conn(port, version, password="bad"), native=18456)
    expect_error("unknown database", lambda: Conn(port, version, database="nodb"), native=4060)


def main():
    port, version = int(sys.argv[1]), sys.argv[2]
    run(port, version)
    if FAILURES:
        print("%d check(s) failed at TDS %s" % (len(FAILURES), version))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
