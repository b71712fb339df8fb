#!/usr/bin/env python3
"""TDS test server: answers the FreeTDS driver like a SQL Server would, with the data
kept in one SQLite file. Test-only; started by the test helpers, never installed.

    tds_server.py --port 0 --database-file /tmp/t.db --user sa:secret [--databases a,b]
                  [--force-version 7.1] [--setup-sql FILE] [--exit-on-stdin-eof] [-v]

Prints one line `PORT <n>` once it listens on 127.0.0.1.
"""

import argparse
import os
import signal
import socket
import sqlite3
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import session as session_module  # noqa: E402
import sysprocs  # noqa: E402
import tdsproto  # noqa: E402

VERSIONS = {"7.1": tdsproto.TDS71, "7.2": tdsproto.TDS72, "7.3": tdsproto.TDS73,
            "7.4": tdsproto.TDS74}


class Config:
    def __init__(self, database_file, users, databases, forced_version=None, busy_timeout=5.0,
                 verbose=False):
        self.database_file = database_file
        self.users = users
        self.databases = databases
        self.forced_version = forced_version
        self.busy_timeout = busy_timeout
        self.verbose = verbose


class Server:
    def __init__(self, config):
        self.config = config
        self.stop_event = threading.Event()
        self.lock = threading.Lock()
        self.sessions = {}
        self.threads = []
        self.next_spid = 51

    def forget(self, session):
        with self.lock:
            self.sessions.pop(session.spid, None)

    def sessions_snapshot(self):
        with self.lock:
            return sorted(self.sessions.values(), key=lambda s: s.spid)

    def serve(self, listener):
        listener.settimeout(0.2)
        while not self.stop_event.is_set():
            try:
                sock, _addr = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            sock.settimeout(None)
            tdsproto.set_keepalive(sock)
            with self.lock:
                spid = self.next_spid
                self.next_spid += 1
                sess = session_module.Session(self, sock, spid)
                self.sessions[spid] = sess
            t = threading.Thread(target=sess.run, daemon=True, name="tds-session-%d" % spid)
            self.threads.append(t)
            t.start()
        listener.close()

    def stop_sessions(self):
        for sess in self.sessions_snapshot():
            sess.shutdown()
        for t in self.threads:
            t.join(timeout=1.0)


class _NullSocket:
    def sendall(self, data):
        pass

    def close(self):
        pass


class _SetupWriter(tdsproto.ReplyWriter):
    def __init__(self):
        super().__init__(_NullSocket())
        self.errors = []

    def error(self, number, cls, text, state=1, proc="", line=1, server="TDSTEST"):
        self.errors.append("Msg %d, Level %d, Line %d: %s" % (number, cls, line, text))
        super().error(number, cls, text, state, proc, line, server)


def run_setup(server, path):
    """Run a T-SQL file (GO separators allowed) through the server's own engine."""
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    sess = session_module.Session(server, _NullSocket(), 50)
    sess.writer = _SetupWriter()
    sess.open_database()
    try:
        sess.run_batch(text)
        sess.writer.end()
    finally:
        sess.conn.close()
    return sess.writer.errors


def parse_args(argv):
    p = argparse.ArgumentParser(description="TDS test server backed by SQLite")
    p.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1; 0 picks one")
    p.add_argument("--database-file", required=True, help="SQLite file holding the data")
    p.add_argument("--user", action="append", default=[], metavar="NAME:PASSWORD",
                   help="accepted login (repeatable)")
    p.add_argument("--databases", default="vantrel",
                   help="comma-separated database names that exist (first is the default)")
    p.add_argument("--force-version", choices=sorted(VERSIONS),
                   help="answer LOGINACK with this TDS version")
    p.add_argument("--setup-sql", help="T-SQL file run once at start")
    p.add_argument("--busy-timeout-ms", type=int, default=5000,
                   help="how long a statement waits for another connection's lock")
    p.add_argument("--exit-on-stdin-eof", action="store_true",
                   help="stop when standard input closes")
    p.add_argument("-v", "--verbose", action="store_true", help="log requests to stderr")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    users = {}
    for login in args.user or ["sa:secret"]:
        name, sep, password = login.partition(":")
        if not sep:
            sys.exit("--user expects NAME:PASSWORD, got %r" % login)
        users[name.lower()] = password
    databases = [d.strip() for d in args.databases.split(",") if d.strip()] or ["vantrel"]
    config = Config(os.path.abspath(args.database_file), users, databases,
                    VERSIONS.get(args.force_version), args.busy_timeout_ms / 1000.0,
                    args.verbose)

    conn = sqlite3.connect(config.database_file, isolation_level=None)
    conn.execute("PRAGMA journal_mode=WAL")
    sysprocs.ensure_fixture_tables(conn)
    conn.close()

    server = Server(config)
    if args.setup_sql:
        problems = run_setup(server, args.setup_sql)
        if problems:
            sys.stderr.write("setup SQL failed:\n" + "\n".join(problems) + "\n")
            return 1

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    def stop(*_args):
        server.stop_event.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.exit_on_stdin_eof:
        def watch_stdin():
            try:
                while sys.stdin.buffer.read1(4096):
                    pass
            except (OSError, ValueError):
                pass
            stop()
        threading.Thread(target=watch_stdin, daemon=True, name="stdin-watch").start()

    server.serve(listener)
    server.stop_sessions()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
