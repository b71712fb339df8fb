#!/usr/bin/env python3
"""Statement splitting and translation of the TDS test server (no network needed)."""

import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import errors  # noqa: E402
import tsql  # noqa: E402


def split(sql):
    """Statement texts of a batch; IF/ELSE and blocks flattened with markers."""
    out = []

    def walk(node):
        if isinstance(node, tsql.Stmt):
            out.append(node.text())
        elif isinstance(node, tsql.If):
            out.append("IF " + "".join(t.text for t in node.cond).strip())
            walk(node.then)
            if node.orelse is not None:
                out.append("ELSE")
                walk(node.orelse)
        elif isinstance(node, tsql.Block):
            out.append("BEGIN")
            for n in node.body:
                walk(n)
            out.append("END")
    for n in tsql.parse(sql):
        walk(n)
    return out


def translate(sql, rowcount="0"):
    node = tsql.parse(sql)[0]
    return tsql.translate(node.toks, lambda name: rowcount if name == "ROWCOUNT" else "0",
                          ["vantrel"])


class SplitTest(unittest.TestCase):
    CASES = [
        ("update t set a=1 where b=2 select @@RowCount as 'Affected Rows' ",
         ["update t set a=1 where b=2", "select @@RowCount as 'Affected Rows'"]),
        ("insert into t select * from u", ["insert into t select * from u"]),
        ("insert into t (a) select 1 union all select 2 select 3",
         ["insert into t (a) select 1 union all select 2", "select 3"]),
        ("select * from (select 1 a) x where a in (select 1) delete from t",
         ["select * from (select 1 a) x where a in (select 1)", "delete from t"]),
        ("select 'a;select' as [x]]select] -- select\n/* select /* nested */ */ select 2",
         ["select 'a;select' as [x]]select]", "select 2"]),
        ("select 1; select 2;", ["select 1", "select 2"]),
        ("declare @x int set @x = 5 select @x", ["declare @x int", "set @x = 5", "select @x"]),
        ("with c as (select 1 a) update t set a = 1 select 2",
         ["with c as (select 1 a) update t set a = 1", "select 2"]),
        ("select case when a = 1 then 'x' else 'y' end from t",
         ["select case when a = 1 then 'x' else 'y' end from t"]),
        ("create table t (id int references u(id) on delete set null) insert into t values (1)",
         ["create table t (id int references u(id) on delete set null)",
          "insert into t values (1)"]),
        ("alter table t add c int alter table t drop column c",
         ["alter table t add c int", "alter table t drop column c"]),
        ("drop table if exists t create table t (a int)",
         ["drop table if exists t", "create table t (a int)"]),
        ("IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION",
         ["IF @@TRANCOUNT > 0", "COMMIT", "BEGIN TRANSACTION"]),
        ("if exists (select * from t) drop table t else select 1",
         ["IF exists (select * from t)", "drop table t", "ELSE", "select 1"]),
        ("begin select 1 select 2 end select 3",
         ["BEGIN", "select 1", "select 2", "END", "select 3"]),
        ("create procedure p as\r\nselect 1\r\nselect 2\r\n",
         ["create procedure p as\r\nselect 1\r\nselect 2\r\n"]),
        ("create table a (x int)\nGO\nselect 1\ngo\n", ["create table a (x int)", "select 1"]),
    ]

    def test_batches_split_into_statements(self):
        for sql, want in self.CASES:
            with self.subTest(sql=sql):
                self.assertEqual(split(sql), want)

    def test_unclosed_quote_and_comment_are_errors(self):
        for sql, number in [("select 'abc", 105), ("select [abc", 105), ("select /* x", 113)]:
            with self.subTest(sql=sql):
                with self.assertRaises(errors.SqlError) as caught:
                    tsql.parse(sql)
                self.assertEqual(caught.exception.number, number)


class TranslateTest(unittest.TestCase):
    CASES = [
        ("select @@RowCount as 'Affected Rows'", "select 3 as 'Affected Rows'"),
        ("select top 10 * from [dbo].[My Table] where [a]]b] = N'Zoë' order by 1",
         "select  * from \"My Table\" where \"a]b\" = 'Zoë' order by 1 LIMIT 10"),
        ('select [say "hi"] from vantrel.dbo.t, vantrel..u', 'select "say ""hi""" from t, u'),
        ("CREATE TABLE [dbo].[Members] (  [id] varchar (500)  NULL ) ON [PRIMARY] ",
         'CREATE TABLE "Members" (  "id" varchar(500)  NULL CONSTRAINT "__len_id" '
         'CHECK (length("id") <= 500) )'),
        ("create table t ([id] [int] IDENTITY(1,1) NOT NULL, n nvarchar(max), "
         "CONSTRAINT [PK_t] PRIMARY KEY CLUSTERED ([id] ASC))",
         'create table t ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, n text)'),
        ("insert t values (1, 0x0aff)", "insert INTO t values (1, X'0aff')"),
        ("delete t where id = @P1", "delete FROM t where id = @p1"),
        ("select isnull(a, 0), convert(varchar(10), b) from t with (nolock)",
         "select ifnull(a, 0), CAST( b AS varchar(10)) from t"),
        ("select [Affected Rows] = @@rowcount", 'select   3 AS "Affected Rows"'),
        ("select 'a' + name + N'b', 1 + 2 from t", "select 'a' || name || 'b', 1 + 2 from t"),
    ]

    def test_statements_in_sqlite_dialect(self):
        for sql, want in self.CASES:
            with self.subTest(sql=sql):
                self.assertEqual(translate(sql, rowcount="3").sql, want)

    def test_translated_ddl_runs_on_sqlite(self):
        db = sqlite3.connect(":memory:")
        for sql in [c[0] for c in self.CASES if c[0].upper().startswith("CREATE")]:
            db.execute(translate(sql).sql)
        db.execute("insert into t (n) values ('a')")
        self.assertEqual(db.execute("select id from t").fetchall(), [(1,)])

    def test_unnamed_select_items(self):
        # the server names plain columns and aliases only
        self.assertEqual(translate("select a, t.b, count(*), 1 x, 'lit', a + 1 from t").names,
                         [None, None, "", None, "", ""])
        self.assertIsNone(translate("select *, a from t").names)

    def test_assignment_select(self):
        tr = translate("select @a = x, @B = y from t")
        self.assertEqual((tr.assign, tr.sql), (["a", "b"], "select   x,   y from t"))


if __name__ == "__main__":
    unittest.main()
