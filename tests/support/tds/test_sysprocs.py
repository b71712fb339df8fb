#!/usr/bin/env python3
"""What the tools window asks of the server: the object listing of sp_help, a procedure's
text through sp_helptext, and `select * from [owner].[name]` for every table the listing
names (no network needed)."""

import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import sysprocs  # noqa: E402
import tsql  # noqa: E402
from errors import SqlError  # noqa: E402
from flow import Ctx  # noqa: E402


class FakeSession:
    """The part of a connection the system procedures use: the SQLite handle and the
    results they send."""

    def __init__(self, conn):
        self.conn = conn
        self.database = "vantrel"
        self.results = []

    def send_rows(self, ctx, columns, rows):
        self.results.append(([c.name for c in columns], [tuple(r) for r in rows]))


def arg(value):
    return sysprocs.Arg(None, value)


def database():
    conn = sqlite3.connect(":memory:")
    for sql in sysprocs.FIXTURE_SQL:
        conn.execute(sql)
    conn.executescript(
        "CREATE TABLE people (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
        "INSERT INTO people (name) VALUES ('abc');"
        "CREATE TABLE \"odd]name\" (x INT);"
        "CREATE VIEW grown AS SELECT name FROM people;"
        "CREATE TRIGGER tr AFTER INSERT ON people BEGIN SELECT 1; END;")
    conn.execute("INSERT INTO __procedures VALUES ('p1', ?)",
                 ("CREATE PROCEDURE p1 AS\r\nselect 1\r\n" + "x" * 300 + "\r\nselect 2",))
    return conn


class SpHelpTest(unittest.TestCase):
    def test_first_result_lists_every_object_with_its_type(self):
        session = FakeSession(database())
        sysprocs.sp_help(session, Ctx(), [])
        columns, rows = session.results[0]
        self.assertEqual(columns, ["Name", "Owner", "Object_type"])
        self.assertEqual(sorted(rows), sorted([
            ("sqlite_master", "sys", "system table"),
            ("sqlite_sequence", "sys", "system table"),
            ("sysrscols", "sys", "system table"),
            ("grown", "dbo", "view"),
            ("tr", "dbo", "trigger"),
            ("odd]name", "dbo", "user table"),
            ("people", "dbo", "user table"),
            ("p1", "dbo", "stored procedure"),
        ]))
        # the bookkeeping tables stay hidden; a second result follows as on a real server
        self.assertFalse(any(r[0].startswith("__") for r in rows))
        self.assertEqual(len(session.results), 2)


class SpHelptextTest(unittest.TestCase):
    def test_lines_as_stored_with_long_lines_cut(self):
        session = FakeSession(database())
        for name in ("p1", "[dbo].[p1]", "dbo.P1"):
            session.results.clear()
            sysprocs.sp_helptext(session, Ctx(), [arg(name)])
            columns, rows = session.results[0]
            self.assertEqual(columns, ["Text"])
            self.assertEqual([r[0] for r in rows], [
                "CREATE PROCEDURE p1 AS\r\n", "select 1\r\n", "x" * 255, "x" * 45 + "\r\n",
                "select 2"])

    def test_unknown_object_and_table_fail(self):
        session = FakeSession(database())
        for name, number in (("[dbo].[missing]", 15009), ("people", 15197)):
            with self.subTest(name=name):
                with self.assertRaises(SqlError) as caught:
                    sysprocs.sp_helptext(session, Ctx(), [arg(name)])
                self.assertEqual(caught.exception.number, number)


class SelectByListedNameTest(unittest.TestCase):
    def test_every_listed_table_can_be_read_by_owner_and_name(self):
        conn = database()
        session = FakeSession(conn)
        sysprocs.sp_help(session, Ctx(), [])
        tables = [r for r in session.results[0][1] if r[2] in ("user table", "system table")
                  and r[0] not in sysprocs.UNREADABLE_SYSTEM_TABLES]
        for name, owner, _kind in tables:
            sql = "select * from [%s].[%s]" % (owner, name.replace("]", "]]"))
            with self.subTest(sql=sql):
                node = tsql.parse(sql)[0]
                translated = tsql.translate(node.toks, lambda _n: "0", ["vantrel"]).sql
                conn.execute(translated).fetchall()


    def test_a_listed_system_base_table_cannot_be_read(self):
        conn = database()
        node = tsql.parse("select * from [sys].[sysrscols]")[0]
        translated = tsql.translate(node.toks, lambda _n: "0", ["vantrel"]).sql
        with self.assertRaises(Exception):
            conn.execute(translated).fetchall()


class DelayTest(unittest.TestCase):
    def test_statements_matching_a_pattern_wait(self):
        conn = database()
        self.assertEqual(sysprocs.delay_ms(conn, "select * from [dbo].[people]"), 0)
        conn.execute("INSERT INTO __delays VALUES ('[dbo].[PEOPLE]', 250)")
        conn.execute("INSERT INTO __delays VALUES ('people', 100)")
        self.assertEqual(sysprocs.delay_ms(conn, "select * from [dbo].[people]"), 250)
        self.assertEqual(sysprocs.delay_ms(conn, "select * from people"), 100)
        self.assertEqual(sysprocs.delay_ms(conn, "execute sp_help"), 0)
        conn.execute("DROP TABLE __delays")
        self.assertEqual(sysprocs.delay_ms(conn, "select * from people"), 0)


class SpLockTest(unittest.TestCase):
    def test_rows_of_the_lock_table_in_order_with_their_status(self):
        conn = database()
        rows = [(51, 5, 0, 0, "DB", "", "S", "GRANT"), (52, 5, 7, 1, "KEY", "(01)", "X", "WAIT"),
                (53, 5, 7, 1, "KEY", "(02)", "U", "wait"), (54, 5, 0, 0, "DB", "", "S", None),
                (52, 5, 7, 1, "PAG", "1:9", "IX", "CNVRT")]
        conn.executemany("INSERT INTO __locks VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
        session = FakeSession(conn)
        sysprocs.sp_lock(session, Ctx(), [])
        columns, got = session.results[0]
        self.assertEqual(columns, ["spid", "dbid", "ObjId", "IndId", "Type", "Resource", "Mode",
                                   "Status"])
        self.assertEqual(got, rows)
        # the status is the eighth column: upper-case WAIT, lower-case wait and NULL as stored
        self.assertEqual([r[7] for r in got], ["GRANT", "WAIT", "wait", None, "CNVRT"])
        session.results.clear()
        sysprocs.sp_lock(session, Ctx(), [arg(52)])
        self.assertEqual(session.results[0][1], [rows[1], rows[4]])
        conn.execute("DELETE FROM __locks")
        session.results.clear()
        sysprocs.sp_lock(session, Ctx(), [])
        self.assertEqual(session.results[0][1], [])


if __name__ == "__main__":
    unittest.main()
