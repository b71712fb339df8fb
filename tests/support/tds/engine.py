"""Running T-SQL: batches, statements, control flow, transactions and procedure calls,
each statement answered with its result, row count or error in the server's token shapes.

Engine is mixed into the connection's Session, which supplies the SQLite handle
(`conn`), the reply writer (`writer`), the configuration and the attention flag.
"""

import re
import sqlite3
import struct
import time

import errors
import results
import sysprocs
import tdsproto
import tsql
from errors import SqlError
from flow import BatchAbort, CaughtError, Ctx, LoopSignal, ReturnSignal
from tdsproto import (CMD_DELETE, CMD_INSERT, CMD_SELECT, CMD_UPDATE, DONE_COUNT, DONE_ERROR,
                      Cancelled)

LOOKAHEAD_ROWS = 100  # rows read before the column types are chosen
FETCH_ROWS = 256

DML_CMD = {"INSERT": CMD_INSERT, "UPDATE": CMD_UPDATE, "DELETE": CMD_DELETE,
           "REPLACE": CMD_INSERT, "MERGE": CMD_UPDATE}


class Engine:
    def check_attention(self):
        if self.attention.is_set():
            raise Cancelled()

    def globals_value(self, name):
        """Text of an @@ function in a translated statement."""
        if name == "ROWCOUNT":
            return str(self.rowcount)
        if name == "ERROR":
            return str(self.last_error)
        if name == "TRANCOUNT":
            self.sync_tran()
            return str(self.trancount)
        if name == "SPID":
            return str(self.spid)
        if name == "IDENTITY":
            return "last_insert_rowid()"
        if name == "VERSION":
            return tsql.quote_str("TDS test server (SQLite %s)" % sqlite3.sqlite_version)
        if name == "SERVERNAME":
            return "'TDSTEST'"
        if name == "SERVICENAME":
            return "'MSSQLSERVER'"
        if name == "LANGUAGE":
            return "'us_english'"
        if name == "FETCH_STATUS":
            return "-1"
        if name in ("OPTIONS", "LOCK_TIMEOUT", "NESTLEVEL"):
            return "0"
        if name == "DATEFIRST":
            return "7"
        if name == "MAX_PRECISION":
            return "38"
        if name == "TEXTSIZE":
            return "2147483647"
        if name == "MICROSOFTVERSION":
            return "251660240"
        raise SqlError(137, 15, 'Must declare the scalar variable "@@%s".' % name, abort=True)

    def translate(self, toks):
        return tsql.translate(toks, self.globals_value, self.cfg.databases)

    def expr_sql(self, toks):
        return tsql.translate_expr(toks, self.globals_value, self.cfg.databases)

    def pk_columns(self, table):
        rows = self.conn.execute('PRAGMA table_info(%s)' % tsql.quote_ident(table)).fetchall()
        return [r[1] for r in sorted((r for r in rows if r[5]), key=lambda r: r[5])]

    def execute(self, sql, params=(), kind=""):
        self.check_attention()
        try:
            return self.conn.execute(sql, params)
        except sqlite3.Error as exc:
            self.check_attention()
            raise errors.from_sqlite(exc, kind, self.database, self.pk_columns)

    def evaluate(self, toks, ctx):
        """Value of a T-SQL expression."""
        sql = self.expr_sql(toks)
        if not sql:
            raise SqlError(102, 15, "Incorrect syntax near '%s'." % "".join(
                t.text for t in toks).strip(), abort=True)
        return self.evaluate_sql(sql, ctx)

    def stmt_done(self, ctx, status=0, curcmd=0, count=0):
        if self.nocount:
            status &= ~DONE_COUNT
        if ctx.inproc:
            self.writer.done_in_proc(status, curcmd, count)
        else:
            self.writer.done(status, curcmd, count)

    def report(self, err, ctx, line):
        self.last_error = err.number
        if err.cls <= 10:
            self.writer.info(err.number, err.message, err.cls, err.state, ctx.proc, line)
            return
        ctx.error_seen = True
        self.writer.error(err.number, err.cls, err.message, err.state, ctx.proc, line)
        self.stmt_done(ctx, DONE_ERROR)

    def sync_tran(self):
        if self.trancount and not self.conn.in_transaction:
            self.trancount = 0

    def decltypes(self, view_sql):
        """Declared types of a SELECT's columns, read through a throw-away temp view."""
        if not view_sql:
            return None
        name = "__vtypes_%d" % self.spid
        try:
            self.conn.execute("CREATE TEMP VIEW %s AS %s" % (name, view_sql))
        except sqlite3.Error:
            return None
        try:
            info = self.conn.execute("PRAGMA temp.table_info(%s)" % name).fetchall()
        except sqlite3.Error:
            info = []
        finally:
            try:
                self.conn.execute("DROP VIEW IF EXISTS temp.%s" % name)
            except sqlite3.Error:
                pass
        return [r[2] for r in info] or None

    def send_cursor(self, cur, ctx, names_hint=None, decls=None):
        """Stream a cursor's rows as one result; returns the row count."""
        w = self.writer
        names = [d[0] for d in cur.description]
        if names_hint and len(names_hint) == len(names):
            names = ["" if h == "" else n for n, h in zip(names, names_hint)]
        try:
            rows = cur.fetchmany(LOOKAHEAD_ROWS)
        except sqlite3.Error as exc:
            cur.close()
            self.check_attention()
            raise errors.from_sqlite(exc, "SELECT", self.database, self.pk_columns)
        cols = results.choose_columns(names, decls, rows)
        w.colmetadata(cols)
        count = 0
        try:
            while rows:
                for row in rows:
                    if self.attention.is_set():
                        raise Cancelled()
                    w.row(cols, row)
                    count += 1
                rows = cur.fetchmany(FETCH_ROWS)
        except sqlite3.Error as exc:
            self.check_attention()
            err = errors.from_sqlite(exc, "SELECT", self.database, self.pk_columns)
            err.partial_count = count
            raise err
        finally:
            cur.close()
        return count

    def send_rows(self, ctx, columns, rows):
        """A result built by the server itself (system procedures)."""
        w = self.writer
        w.colmetadata(columns)
        n = 0
        for row in rows:
            self.check_attention()
            w.row(columns, row)
            n += 1
        self.rowcount = n
        self.stmt_done(ctx, DONE_COUNT, CMD_SELECT, n)

    def run_batch(self, text, ctx=None):
        ctx = ctx or Ctx()
        try:
            nodes = tsql.parse(text)
        except SqlError as err:
            self.report(err, ctx, 1)
            return
        try:
            self.run_nodes(nodes, ctx)
        except (BatchAbort, ReturnSignal):
            pass
        except LoopSignal:
            pass

    def run_nodes(self, nodes, ctx):
        for node in nodes:
            self.run_node(node, ctx)

    def run_node(self, node, ctx):
        self.check_attention()
        if isinstance(node, tsql.Stmt):
            self.run_stmt(node, ctx)
        elif isinstance(node, tsql.If):
            ok = self.guarded(lambda: self.condition(node.cond, ctx), ctx, node.line)
            if ok:
                self.run_node(node.then, ctx)
            elif node.orelse is not None:
                self.run_node(node.orelse, ctx)
        elif isinstance(node, tsql.While):
            guard = 0
            while self.guarded(lambda: self.condition(node.cond, ctx), ctx, node.line):
                guard += 1
                if guard > 1000000:
                    break
                try:
                    self.run_node(node.body, ctx)
                except LoopSignal as sig:
                    if sig.kind == "BREAK":
                        break
        elif isinstance(node, tsql.Block):
            self.run_nodes(node.body, ctx)
        elif isinstance(node, tsql.TryCatch):
            ctx.try_depth += 1
            try:
                self.run_nodes(node.body, ctx)
            except CaughtError as caught:
                ctx.try_depth -= 1
                self.caught = caught.error
                self.run_nodes(node.catch, ctx)
            else:
                ctx.try_depth -= 1

    def condition(self, toks, ctx):
        sql = self.expr_sql(toks)
        return bool(self.evaluate_sql("CASE WHEN (%s) THEN 1 ELSE 0 END" % sql, ctx))

    def evaluate_sql(self, sql, ctx):
        cur = self.execute("SELECT " + sql, ctx.vars, "SELECT")
        try:
            row = cur.fetchone()
        except sqlite3.Error as exc:
            self.check_attention()
            raise errors.from_sqlite(exc, "SELECT", self.database, self.pk_columns)
        finally:
            cur.close()
        return row[0] if row else None

    def guarded(self, fn, ctx, line):
        try:
            return fn()
        except SqlError as err:
            self.fail(err, ctx, line)
            return None

    def fail(self, err, ctx, line):
        if ctx.try_depth > 0:
            raise CaughtError(err)
        self.report(err, ctx, line)
        if err.abort:
            raise BatchAbort()

    def run_stmt(self, stmt, ctx):
        try:
            delay = sysprocs.delay_ms(self.conn, stmt.text())
            if delay:
                sysprocs.note_delayed(self.conn, stmt.text())
                self.sleep(delay / 1000.0)  # a slow server, for the clients' tests
            self.statement(stmt, ctx)
        except SqlError as err:
            self.fail(err, ctx, stmt.line)

    def statement(self, stmt, ctx):
        sig = stmt.sig
        if not sig:
            return
        first = sig[0]
        kw = first.u
        if kw in ("SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "VALUES", "PRAGMA", "REPLACE",
                  "TRUNCATE", "MERGE") or first.kind == tsql.LP:
            self.sql_statement(stmt, ctx, kw)
        elif kw in ("CREATE", "ALTER"):
            self.create_or_alter(stmt, ctx, sig)
        elif kw == "DROP":
            self.drop(stmt, ctx, sig)
        elif kw in ("EXEC", "EXECUTE"):
            self.exec_statement(sig[1:], ctx)
        elif kw == "SET":
            self.set_statement(sig, ctx)
        elif kw == "DECLARE":
            self.declare(stmt.toks, ctx)
        elif kw == "USE":
            self.use(sig, ctx)
        elif kw == "BEGIN":
            self.begin_tran()
            self.rowcount = 0
            self.stmt_done(ctx)
        elif kw == "COMMIT":
            self.commit()
            self.rowcount = 0
            self.stmt_done(ctx)
        elif kw == "ROLLBACK":
            name = tsql.name_value(sig[2]) if len(sig) > 2 else None
            if len(sig) == 2 and sig[1].u not in tsql.TRAN_WORDS:
                name = tsql.name_value(sig[1])
            self.rollback(name)
            self.rowcount = 0
            self.stmt_done(ctx)
        elif kw == "SAVE":
            if len(sig) < 3:
                raise SqlError(102, 15, "Incorrect syntax near 'SAVE'.", abort=True)
            self.execute("SAVEPOINT " + tsql.quote_ident(tsql.name_value(sig[2])))
            self.stmt_done(ctx)
        elif kw == "PRINT":
            value = self.evaluate(stmt.toks[stmt.toks.index(first) + 1:], ctx)
            self.writer.info(0, "" if value is None else tdsproto.value_as_text(value), 0,
                             1, ctx.proc, stmt.line)
        elif kw == "RAISERROR":
            self.raiserror(stmt, ctx)
        elif kw == "THROW":
            parts = tsql.split_top_commas(stmt.toks[stmt.toks.index(first) + 1:])
            if len(parts) != 3:
                raise SqlError(102, 15, "Incorrect syntax near 'THROW'.", abort=True)
            number, message, state = (self.evaluate(p, ctx) for p in parts)
            raise SqlError(int(number), 16, str(message), int(state), abort=True)
        elif kw == "RETURN":
            rest = stmt.toks[stmt.toks.index(first) + 1:]
            value = self.evaluate(rest, ctx) if tsql.significant(rest) else 0
            raise ReturnSignal(int(value or 0))
        elif kw in ("BREAK", "CONTINUE"):
            raise LoopSignal(kw)
        elif kw == "WAITFOR":
            self.waitfor(stmt, ctx, sig)
        elif kw in ("GRANT", "REVOKE", "DENY", "DBCC", "CHECKPOINT"):
            self.stmt_done(ctx)
        elif first.kind in (tsql.WORD, tsql.QID):
            # a procedure named without EXEC
            self.exec_statement(sig, ctx)
        else:
            self.sql_statement(stmt, ctx, kw)

    def sql_statement(self, stmt, ctx, kw):
        tr = self.translate(stmt.toks)
        if tr.assign is not None:
            self.assign_select(tr, ctx)
            return
        decls = self.decltypes(tr.view_sql) if tr.view_sql else None
        cur = self.execute(tr.sql, ctx.vars, kw)
        if cur.description is not None:
            if decls is not None and len(decls) != len(cur.description):
                decls = None
            try:
                n = self.send_cursor(cur, ctx, tr.names, decls)
            except SqlError as err:
                count = getattr(err, "partial_count", 0)
                self.rowcount = count
                self.last_error = err.number
                ctx.error_seen = True
                self.writer.error(err.number, err.cls, err.message, err.state, ctx.proc,
                                  stmt.line)
                self.stmt_done(ctx, DONE_ERROR | DONE_COUNT, CMD_SELECT, count)
                if err.abort:
                    raise BatchAbort()
                return
            self.rowcount = n
            self.last_error = 0
            self.stmt_done(ctx, DONE_COUNT, CMD_SELECT, n)
            return
        cur.close()
        self.last_error = 0
        if kw in DML_CMD:
            n = max(cur.rowcount, 0)
            self.rowcount = n
            self.stmt_done(ctx, DONE_COUNT, DML_CMD[kw], n)
        elif kw == "WITH":
            # WITH ... INSERT/UPDATE/DELETE: the driver does not count these itself
            n = self.conn.execute("SELECT changes()").fetchone()[0]
            self.rowcount = n
            self.stmt_done(ctx, DONE_COUNT, 0, n)
        else:
            self.rowcount = 0
            self.stmt_done(ctx)

    def assign_select(self, tr, ctx):
        cur = self.execute(tr.sql, ctx.vars, "SELECT")
        n = 0
        last = None
        try:
            for row in cur:
                last = row
                n += 1
        except sqlite3.Error as exc:
            self.check_attention()
            raise errors.from_sqlite(exc, "SELECT", self.database, self.pk_columns)
        finally:
            cur.close()
        if last is not None:
            for name, value in zip(tr.assign, last):
                ctx.vars[name] = value
        self.rowcount = n
        self.stmt_done(ctx, DONE_COUNT, CMD_SELECT, n)

    def create_or_alter(self, stmt, ctx, sig):
        words = [t.u for t in sig[:4]]
        obj = words[1] if len(words) > 1 else ""
        if obj == "OR" and len(words) > 3:
            obj = words[3]
        if obj in ("PROC", "PROCEDURE"):
            sysprocs.define_procedure(self, stmt, sig)
            self.rowcount = 0
            self.stmt_done(ctx)
            return
        if obj in ("FUNCTION",):
            raise SqlError(50000, 16, "CREATE FUNCTION is not supported by this server.")
        if obj in ("DATABASE", "LOGIN", "USER", "SCHEMA", "ROLE"):
            self.stmt_done(ctx)
            return
        self.sql_statement(stmt, ctx, words[0])

    def drop(self, stmt, ctx, sig):
        obj = sig[1].u if len(sig) > 1 else ""
        if obj in ("PROC", "PROCEDURE"):
            sysprocs.drop_procedures(self, sig[2:])
            self.rowcount = 0
            self.stmt_done(ctx)
            return
        if obj in ("DATABASE", "LOGIN", "USER", "SCHEMA", "ROLE"):
            self.stmt_done(ctx)
            return
        if obj in ("TABLE", "VIEW", "INDEX", "TRIGGER") and len(sig) > 3 and sig[2].u != "IF":
            names = tsql.split_top_commas(stmt.toks[stmt.toks.index(sig[1]) + 1:])
            if len(names) > 1:
                # DROP TABLE a, b: one statement, each object dropped in turn
                for part in names:
                    toks = [tsql.Tok(tsql.WORD, "DROP", 0), tsql.Tok(tsql.WS, " ", 0),
                            tsql.Tok(tsql.WORD, obj, 0), tsql.Tok(tsql.WS, " ", 0)] + part
                    self.execute(self.translate(toks).sql, (), "DROP").close()
                self.rowcount = 0
                self.stmt_done(ctx)
                return
        self.sql_statement(stmt, ctx, "DROP")

    def use(self, sig, ctx):
        if len(sig) < 2:
            raise SqlError(102, 15, "Incorrect syntax near 'USE'.", abort=True)
        name = tsql.name_value(sig[1])
        known = {d.lower(): d for d in self.cfg.databases}
        if name.lower() not in known:
            raise SqlError(911, 16, "Database '%s' does not exist. Make sure that the name is "
                           "entered correctly." % name)
        old = self.database
        self.database = known[name.lower()]
        self.writer.env_database(self.database, old)
        self.writer.info(5701, "Changed database context to '%s'." % self.database)
        self.rowcount = 0
        self.stmt_done(ctx)

    def set_statement(self, sig, ctx):
        if len(sig) < 2:
            raise SqlError(102, 15, "Incorrect syntax near 'SET'.", abort=True)
        target = sig[1]
        if target.kind == tsql.VAR and not target.text.startswith("@@"):
            if len(sig) < 3 or sig[2].kind != tsql.OP:
                raise SqlError(102, 15, "Incorrect syntax near '%s'." % target.text, abort=True)
            name = target.text[1:].lower()
            if name not in ctx.vars:
                raise SqlError(137, 15, 'Must declare the scalar variable "%s".' % target.text,
                               abort=True)
            op = sig[2].text
            value = self.evaluate(sig[3:], ctx)
            if op != "=" and len(op) == 2 and op[1] == "=":
                old = ctx.vars[name]
                if op == "+=" and isinstance(old, str) and isinstance(value, str):
                    value = old + value
                else:
                    value = self.evaluate_sql("@lhs %s @rhs" % op[0],
                                              Ctx({"lhs": old, "rhs": value}))
            ctx.vars[name] = value
            self.rowcount = 1
            self.stmt_done(ctx)
            return
        option = target.u
        if option == "NOCOUNT" and len(sig) > 2:
            self.nocount = sig[2].u == "ON"
        self.rowcount = 0
        self.stmt_done(ctx)

    def declare(self, toks, ctx):
        start = next(i for i, t in enumerate(toks) if t.u == "DECLARE") + 1
        for part in tsql.split_top_commas(toks[start:]):
            sig = tsql.significant(part)
            if not sig or sig[0].kind != tsql.VAR:
                raise SqlError(102, 15, "Incorrect syntax near '%s'." % (
                    sig[0].text if sig else "DECLARE"), abort=True)
            name = sig[0].text[1:].lower()
            rest = sig[1:]
            if rest and rest[0].u == "AS":
                rest = rest[1:]
            if rest and rest[0].u in ("TABLE", "CURSOR"):
                raise SqlError(50000, 16, "DECLARE %s is not supported by this server."
                               % rest[0].u)
            type_name = rest[0].text.lower() if rest else ""
            value = None
            for k, t in enumerate(part):
                if t.kind == tsql.OP and t.text == "=":
                    value = self.evaluate(part[k + 1:], ctx)
                    break
            ctx.vars[name] = coerce(type_name, value)

    def raiserror(self, stmt, ctx):
        toks = stmt.toks
        i = next(k for k, t in enumerate(toks) if t.u == "RAISERROR")
        j = i + 1
        while j < len(toks) and toks[j].kind in (tsql.WS, tsql.COMMENT):
            j += 1
        if j >= len(toks) or toks[j].kind != tsql.LP:
            raise SqlError(102, 15, "Incorrect syntax near 'RAISERROR'.", abort=True)
        depth = 0
        end = j
        for k in range(j, len(toks)):
            if toks[k].kind == tsql.LP:
                depth += 1
            elif toks[k].kind == tsql.RP:
                depth -= 1
                if depth == 0:
                    end = k
                    break
        parts = tsql.split_top_commas(toks[j + 1:end])
        if len(parts) < 3:
            raise SqlError(102, 15, "Incorrect syntax near ')'.", abort=True)
        values = [self.evaluate(p, ctx) for p in parts]
        message, severity, state = values[0], int(values[1] or 0), int(values[2] or 0)
        number = 50000
        if isinstance(message, int):
            number = message
            message = "Error %d" % number
        text = str(message)
        args = iter(values[3:])

        def sub(m):
            if m.group(0) == "%%":
                return "%"
            try:
                return tdsproto.value_as_text(next(args))
            except StopIteration:
                return "(null)"
        text = re.sub(r"%%|%[-+ 0#]*\d*(?:\.\d+)?[hl]?[dioxXsuc]", sub, text)
        if severity <= 10:
            self.writer.info(number, text, severity, state, ctx.proc, stmt.line)
            return
        raise SqlError(number, min(severity, 25), text, state)

    def waitfor(self, stmt, ctx, sig):
        if len(sig) < 3 or sig[1].u != "DELAY":
            raise SqlError(50000, 16, "Only WAITFOR DELAY is supported by this server.")
        value = self.evaluate(stmt.toks[stmt.toks.index(sig[2]):], ctx)
        m = re.match(r"^(\d+):(\d+)(?::(\d+(?:\.\d+)?))?$", str(value).strip())
        if not m:
            raise SqlError(148, 15, "Incorrect time syntax in time string '%s' used with "
                           "WAITFOR." % value, abort=True)
        seconds = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3) or 0)
        self.sleep(seconds)
        self.stmt_done(ctx)

    def sleep(self, seconds):
        """Interruptible sleep: an attention ends it within a few milliseconds."""
        end = time.monotonic() + seconds
        while True:
            if self.attention.is_set():
                raise Cancelled()
            left = end - time.monotonic()
            if left <= 0:
                return
            self.attention.wait(min(left, 0.01))

    def new_descriptor(self):
        self.tran_serial += 1
        self.descriptor = struct.pack("<Q", (self.spid << 32) | self.tran_serial)
        return self.descriptor

    def begin_tran(self):
        self.sync_tran()
        if self.trancount == 0:
            self.execute("BEGIN")
            if self.writer.tds72:
                self.writer.env_begin_tran(self.new_descriptor())
        self.trancount += 1

    def commit(self):
        self.sync_tran()
        if self.trancount == 0:
            raise SqlError(3902, 16, "The COMMIT TRANSACTION request has no corresponding "
                           "BEGIN TRANSACTION.")
        if self.trancount == 1:
            self.execute("COMMIT")
            if self.writer.tds72:
                self.writer.env_end_tran(9, self.descriptor)
        self.trancount -= 1

    def rollback(self, name=None):
        self.sync_tran()
        if name and name.upper() not in tsql.TRAN_WORDS and self.trancount:
            try:
                self.execute("ROLLBACK TO " + tsql.quote_ident(name))
                return
            except SqlError:
                pass
        if self.trancount == 0:
            raise SqlError(3903, 16, "The ROLLBACK TRANSACTION request has no corresponding "
                           "BEGIN TRANSACTION.")
        self.execute("ROLLBACK")
        self.trancount = 0
        if self.writer.tds72:
            self.writer.env_end_tran(10, self.descriptor)

    def exec_statement(self, sig, ctx):
        """EXEC name args | EXEC @ret = name args | EXEC ('dynamic sql')."""
        if not sig:
            raise SqlError(102, 15, "Incorrect syntax near 'EXEC'.", abort=True)
        if sig[0].kind == tsql.LP:
            value = self.evaluate(sig, ctx)
            self.run_batch(str(value or ""), Ctx(inproc=ctx.inproc, proc=ctx.proc,
                                                 depth=ctx.depth))
            return
        ret_var = None
        if sig[0].kind == tsql.VAR and len(sig) > 2 and sig[1].text == "=":
            ret_var = sig[0].text[1:].lower()
            sig = sig[2:]
        if sig and sig[0].kind == tsql.VAR:
            # EXEC @procname
            name = str(ctx.vars.get(sig[0].text[1:].lower()) or "")
            rest = sig[1:]
        else:
            # a possibly qualified name: a.b.c, a..c, [a].[b]
            k = 0
            parts = []
            while k < len(sig) and sig[k].kind in (tsql.WORD, tsql.QID):
                parts.append(tsql.name_value(sig[k]))
                k += 1
                while k < len(sig) and sig[k].kind == tsql.DOT:
                    k += 1
                if k > 0 and sig[k - 1].kind != tsql.DOT:
                    break
            name = parts[-1] if parts else ""
            rest = sig[k:]
        args = []
        for part in tsql.split_top_commas(rest):
            psig = tsql.significant(part)
            aname = None
            output = False
            if len(psig) > 2 and psig[0].kind == tsql.VAR and psig[1].text == "=":
                aname = psig[0].text[1:].lower()
                psig = psig[2:]
            if psig and psig[-1].u in ("OUTPUT", "OUT"):
                output = True
                psig = psig[:-1]
            target = psig[0].text[1:].lower() if output and psig and \
                psig[0].kind == tsql.VAR else None
            if len(psig) == 1 and psig[0].kind in (tsql.WORD, tsql.QID) and \
                    psig[0].u not in ("NULL", "DEFAULT"):
                value = tsql.name_value(psig[0])
            elif len(psig) == 1 and psig[0].u == "DEFAULT":
                continue
            else:
                value = self.evaluate(psig, ctx)
            args.append(sysprocs.Arg(aname, value, output, target))
        status = self.call_procedure(name, args, ctx)
        for a in args:
            if a.output and a.target:
                ctx.vars[a.target] = a.value
        if ret_var:
            ctx.vars[ret_var] = status

    def call_procedure(self, name, args, ctx, rpc=False):
        """Run a procedure; at batch level (or as an RPC) frame it with RETURNSTATUS and
        DONEPROC. Returns the return status."""
        inner = Ctx(inproc=True, proc=name, depth=ctx.depth + 1)
        outermost = ctx.depth == 0 and not ctx.inproc or rpc
        status = 0
        try:
            status = sysprocs.dispatch(self, name, args, inner)
        except ReturnSignal as sig:
            status = sig.status
        except SqlError as err:
            if not outermost:
                raise
            self.report(err, inner, 1)
            status = 1
        except BatchAbort:
            if outermost:
                self.writer.done_proc(DONE_ERROR)
            raise
        if outermost:
            self.writer.return_status(status)
            for a in args:
                if rpc and a.output:
                    self.writer.return_value(a.rpc_name or "", sysprocs.column_for(a), a.value)
            self.writer.done_proc(DONE_ERROR if inner.error_seen else 0)
        return status


def coerce(type_name, value):
    if value is None:
        return None
    t = type_name.lower()
    try:
        if "int" in t or t == "bit":
            return int(float(value)) if not isinstance(value, int) else value
        if t in ("float", "real") or t.startswith(("decimal", "numeric", "money")):
            return float(value) if not isinstance(value, (int, float)) else value
    except (TypeError, ValueError):
        return value
    if "char" in t or "text" in t:
        return tdsproto.value_as_text(value)
    return value
