"""One client connection: login, then SQL batches, RPC calls, transaction requests and
attentions, executed against the connection's own SQLite handle.

A reader thread keeps reading the socket while a request runs, so an attention is
seen at once: it sets a flag that stops the running statement (SQLite progress handler,
interrupt, sleep_ms) and the stream of rows at the next row.
"""

import queue
import re
import sqlite3
import sys
import threading
import traceback

import login
import results
import sqlfuncs
import sysprocs
import tdsproto
import tsql
from engine import Engine
from errors import SqlError
from flow import BatchAbort, Ctx, LoopSignal, ReturnSignal
from tdsproto import DONE_ERROR, Cancelled, Column

PROC_IDS = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
            5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch",
            8: "sp_cursoroption", 9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare",
            12: "sp_execute", 13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare"}


class Session(Engine):
    def __init__(self, server, sock, spid):
        self.server = server
        self.cfg = server.config
        self.sock = sock
        self.spid = spid
        self.attention = threading.Event()
        self.busy = False
        self.queue = queue.Queue()
        self.writer = None
        self.conn = None
        self.user = ""
        self.host = ""
        self.app = ""
        self.database = self.cfg.databases[0]
        self.version = tdsproto.TDS74
        self.nocount = False
        self.rowcount = 0
        self.last_error = 0
        self.trancount = 0
        self.tran_serial = 0
        self.descriptor = b"\x00" * 8
        self.prepared = {}
        self.next_handle = 1
        self.acks_sent = 0
        self.caught = None
        self.closed = False

    def run(self):
        try:
            if self.login():
                threading.Thread(target=self.reader, daemon=True,
                                 name="tds-reader-%d" % self.spid).start()
                self.serve()
        except (OSError, tdsproto.ProtocolError, ConnectionError):
            pass
        finally:
            self.close()

    def close(self):
        if self.closed:
            return
        self.closed = True
        self.server.forget(self)
        try:
            self.sock.close()
        except OSError:
            pass
        if self.conn is not None:
            try:
                self.conn.close()
            except sqlite3.Error:
                pass

    def shutdown(self):
        """Called by the server when it stops: unblock the reader and the handler."""
        self.attention.set()
        try:
            self.sock.shutdown(2)
        except OSError:
            pass
        self.queue.put(None)

    def login(self):
        msg = tdsproto.read_message(self.sock)
        if msg is None:
            return False
        if msg.type == tdsproto.PKT_PRELOGIN:
            login.send_single_packet(self.sock, login.prelogin_reply())
            msg = tdsproto.read_message(self.sock)
            if msg is None:
                return False
        if msg.type != tdsproto.PKT_LOGIN7:
            return False
        req = login.parse_login7(msg.payload)
        packet_size = req.packet_size if 512 <= req.packet_size <= 32767 else 4096
        # tokens before LOGINACK are read with the client's own version
        self.writer = tdsproto.ReplyWriter(self.sock, self.spid, packet_size, req.tds_version)
        self.user = req.username
        self.host = req.hostname
        self.app = req.appname
        password = self.cfg.users.get(req.username.lower())
        if password is None or password != req.password:
            login.send_login_failure(self.writer, req.username)
            return False
        wanted = req.database or self.cfg.databases[0]
        known = {login.database_key(d): d for d in self.cfg.databases}
        if login.database_key(wanted) not in known:
            login.send_login_failure(self.writer, req.username, wanted)
            return False
        self.database = known[login.database_key(wanted)]
        self.open_database()
        self.version = login.answer_version(req.tds_version, self.cfg.forced_version)
        login.send_login_ack(self.writer, self.database, self.version)
        return True

    def open_database(self):
        conn = sqlite3.connect(self.cfg.database_file, timeout=self.cfg.busy_timeout,
                               isolation_level=None, check_same_thread=False)
        conn.execute("PRAGMA journal_mode=WAL")
        conn.set_progress_handler(lambda: 1 if self.attention.is_set() else 0, 5000)
        sqlfuncs.register(conn, self)
        self.conn = conn
        sysprocs.ensure_fixture_tables(conn)

    def reader(self):
        """Keeps reading the socket while a request runs, so attentions are seen at once."""
        try:
            while True:
                msg = tdsproto.read_message(self.sock)
                if msg is None:
                    break
                if msg.type == tdsproto.PKT_ATTENTION:
                    self.attention.set()
                    if self.busy and self.conn is not None:
                        try:
                            self.conn.interrupt()
                        except sqlite3.Error:
                            pass
                self.queue.put(msg)
        except (OSError, tdsproto.ProtocolError):
            pass
        self.queue.put(None)

    def serve(self):
        while True:
            msg = self.queue.get()
            if msg is None:
                return
            if msg.type == tdsproto.PKT_ATTENTION:
                if self.acks_sent:
                    self.acks_sent -= 1
                else:
                    self.writer.attention_ack()
                self.attention.clear()
                continue
            self.handle(msg)

    def log(self, text):
        if self.cfg.verbose:
            sys.stderr.write("[spid %d] %s\n" % (self.spid, text))
            sys.stderr.flush()

    def handle(self, msg):
        w = self.writer
        self.busy = True
        if self.cfg.verbose:
            if msg.type == tdsproto.PKT_SQL_BATCH:
                self.log("batch: " + tdsproto.sql_batch_text(msg.payload, w.tds72))
            else:
                self.log("request type 0x%02X, %d bytes" % (msg.type, len(msg.payload)))
        try:
            if msg.ignored:
                w.done(DONE_ERROR)
            elif msg.type == tdsproto.PKT_SQL_BATCH:
                self.run_batch(tdsproto.sql_batch_text(msg.payload, w.tds72))
            elif msg.type == tdsproto.PKT_RPC:
                self.run_rpc(msg.payload)
            elif msg.type == tdsproto.PKT_TRANSACTION:
                self.run_tm(msg.payload)
            else:
                w.error(50000, 16, "Request type 0x%02X is not supported." % msg.type)
                w.done(DONE_ERROR)
            w.end()
        except Cancelled:
            w.attention_ack()
            self.acks_sent += 1
            self.attention.clear()
        except (OSError, ConnectionError):
            raise
        except Exception as exc:  # a fault of this server: report it, keep the connection
            if not isinstance(exc, tdsproto.ProtocolError):
                traceback.print_exc()
            # everything buffered or sent so far is whole tokens, so the reply can go on
            w.error(50000, 16, "Test server could not handle the request: %s" % exc)
            w.done(DONE_ERROR)
            w.end()
        finally:
            self.busy = False

    def run_tm(self, payload):
        r = tdsproto.Reader(payload, tdsproto.skip_all_headers(payload))
        request = r.ushort()
        w = self.writer
        try:
            if request == 5:
                self.begin_tran()
            elif request in (7, 8):
                if r.remaining():
                    r.b_varchar()
                flags = r.byte() if r.remaining() else 0
                self.sync_tran()
                # the driver ends its transaction this way even when SQL text already did
                if self.trancount and request == 7:
                    self.commit()
                elif self.trancount:
                    self.rollback()
                if flags & 0x01:
                    self.begin_tran()
            elif request == 9:
                name = r.b_varchar() if r.remaining() else ""
                self.execute("SAVEPOINT " + tsql.quote_ident(name or "tm"))
            else:
                raise SqlError(50000, 16, "Transaction request %d is not supported." % request)
        except SqlError as err:
            w.error(err.number, err.cls, err.message, err.state)
            w.done(DONE_ERROR)
            return
        w.done(0)

    def run_rpc(self, payload):
        calls = tdsproto.parse_rpc(payload, self.writer.tds72)
        for call in calls:
            self.check_attention()
            self.rpc_call(call)

    def rpc_call(self, call):
        name = call.name if call.name is not None else PROC_IDS.get(call.proc_id, "")
        self.log("rpc %s(%s)" % (name, ", ".join(repr(p.value) for p in call.params)))
        key = sysprocs.normalize(name)
        params = call.params
        w = self.writer
        try:
            if key == "sp_prepexec":
                self.rpc_prepexec(params)
            elif key == "sp_prepare":
                self.rpc_prepare(params)
            elif key == "sp_execute":
                self.rpc_execute(params)
            elif key == "sp_unprepare":
                if params:
                    self.prepared.pop(params[0].value, None)
                w.return_status(0)
                w.done_proc(0)
            elif key == "sp_executesql":
                self.rpc_executesql(params)
            else:
                args = [sysprocs.Arg(p.name[1:].lower() if p.name.startswith("@") else
                                     (p.name.lower() or None), p.value, p.output, None,
                                     p.name, p.info) for p in params]
                self.call_procedure(name, args, Ctx(), rpc=True)
        except BatchAbort:
            pass
        except SqlError as err:
            # errors before any statement ran (unknown handle, bad parameters)
            w.error(err.number, err.cls, err.message, err.state, name)
            w.done_proc(DONE_ERROR)

    def bind(self, decl_text, values):
        """Variables for a parameterised statement: declared names in order, values by
        name or by position."""
        names = [n.lower() for n in re.findall(r"@(\w+)", decl_text or "")]
        bound = {}
        pos = 0
        for p in values:
            if p.name and p.name.startswith("@"):
                bound[p.name[1:].lower()] = p.value
                continue
            if pos < len(names):
                bound[names[pos]] = p.value
            else:
                bound["p%d" % (pos + 1)] = p.value
            pos += 1
        for n in names:
            bound.setdefault(n, None)
        return bound

    def run_in_proc(self, text, variables):
        ctx = Ctx(variables, inproc=True, proc="", depth=1)
        try:
            nodes = tsql.parse(text)
        except SqlError as err:
            self.report(err, ctx, 1)
            return ctx
        try:
            self.run_nodes(nodes, ctx)
        except (BatchAbort, ReturnSignal, LoopSignal):
            pass
        return ctx

    def finish_proc(self, ctx, handle_param=None, handle=None):
        w = self.writer
        w.return_status(1 if ctx.error_seen else 0)
        if handle_param is not None:
            w.return_value(handle_param.name, Column("", "int", 4), handle)
        w.done_proc(DONE_ERROR if ctx.error_seen else 0)

    def rpc_prepexec(self, params):
        if len(params) < 3:
            raise SqlError(8144, 16, "Procedure or function sp_prepexec has too few arguments.")
        decl, text = params[1].value, params[2].value or ""
        handle = self.next_handle
        self.next_handle += 1
        self.prepared[handle] = (text, decl)
        ctx = self.run_in_proc(text, self.bind(decl, params[3:]))
        self.finish_proc(ctx, params[0], handle)

    def rpc_prepare(self, params):
        if len(params) < 3:
            raise SqlError(8144, 16, "Procedure or function sp_prepare has too few arguments.")
        decl, text = params[1].value, params[2].value or ""
        handle = self.next_handle
        self.next_handle += 1
        self.prepared[handle] = (text, decl)
        options = params[3].value if len(params) > 3 else 0
        if options and int(options) & 1:
            self.describe(text)
        self.finish_proc(Ctx(), params[0], handle)

    def describe(self, text):
        """Column metadata of a statement without running it (sp_prepare's metadata)."""
        try:
            nodes = tsql.parse(text)
        except SqlError:
            return
        if len(nodes) != 1 or not isinstance(nodes[0], tsql.Stmt):
            return
        if nodes[0].keyword not in ("SELECT", "WITH"):
            return
        try:
            tr = self.translate(nodes[0].toks)
        except SqlError:
            return
        if not tr.view_sql:
            return
        name = "__vdesc_%d" % self.spid
        try:
            self.conn.execute("CREATE TEMP VIEW %s AS %s" % (name, tr.view_sql))
            info = self.conn.execute("PRAGMA temp.table_info(%s)" % name).fetchall()
        except sqlite3.Error:
            return
        finally:
            try:
                self.conn.execute("DROP VIEW IF EXISTS temp.%s" % name)
            except sqlite3.Error:
                pass
        names = [r[1] for r in info]
        if tr.names and len(tr.names) == len(names):
            names = ["" if h == "" else n for n, h in zip(names, tr.names)]
        cols = [Column(n, results.column_kind(r[2], [])) for n, r in zip(names, info)]
        self.writer.colmetadata(cols)
        self.writer.done_in_proc(0)

    def rpc_execute(self, params):
        if not params:
            raise SqlError(8144, 16, "Procedure or function sp_execute has too few arguments.")
        handle = params[0].value
        if handle not in self.prepared:
            raise SqlError(8179, 16, "Could not find prepared statement with handle %s."
                           % handle)
        text, decl = self.prepared[handle]
        ctx = self.run_in_proc(text, self.bind(decl, params[1:]))
        self.finish_proc(ctx)

    def rpc_executesql(self, params):
        if not params:
            raise SqlError(8144, 16, "Procedure or function sp_executesql has too few "
                           "arguments.")
        text = params[0].value or ""
        decl = params[1].value if len(params) > 1 else ""
        ctx = self.run_in_proc(text, self.bind(decl, params[2:]))
        self.finish_proc(ctx)
