"""System procedures (sp_help, sp_helptext, sp_lock, the catalog procedures the ODBC
driver calls) and user procedures kept in the `__procedures` table.

Bookkeeping tables live in the same SQLite file as the data so tests can fill them
with plain SQL, through the server or by opening the file:

    __procedures(name TEXT PRIMARY KEY, definition TEXT)   -- CREATE PROCEDURE text
    __locks(spid, dbid, ObjId, IndId, Type, Resource, Mode, Status)   -- sp_lock rows
    __delays(pattern, ms)   -- statements whose text holds pattern wait ms first
    __delayed(statement)    -- the statements that began such a wait, as they arrived
"""

import re
import sqlite3

import tsql
from errors import SqlError
from flow import Ctx, ReturnSignal
from tdsproto import Column

FIXTURE_SQL = (
    "CREATE TABLE IF NOT EXISTS __procedures (name TEXT PRIMARY KEY COLLATE NOCASE, "
    "definition TEXT)",
    "CREATE TABLE IF NOT EXISTS __locks (spid INTEGER, dbid INTEGER, ObjId INTEGER, "
    "IndId INTEGER, Type TEXT, Resource TEXT, Mode TEXT, Status TEXT)",
    "CREATE TABLE IF NOT EXISTS __delays (pattern TEXT, ms INTEGER)",
    "CREATE TABLE IF NOT EXISTS __delayed (statement TEXT)",
)


def delay_ms(conn, statement_text):
    """How long a statement waits before it runs: the largest `ms` of the `__delays` rows
    whose pattern occurs in its text (letter case ignored); 0 when none does."""
    try:
        row = conn.execute("SELECT max(ms) FROM __delays WHERE instr(lower(?), lower(pattern)) > 0",
                           (statement_text,)).fetchone()
    except sqlite3.OperationalError:
        return 0
    return row[0] or 0 if row else 0


def note_delayed(conn, statement_text):
    """Record that a statement has arrived and begins its wait, so a test can act while
    the server works on it rather than while the client still sends it."""
    try:
        conn.execute("INSERT INTO __delayed VALUES (?)", (statement_text,))
    except sqlite3.OperationalError:
        pass


def ensure_fixture_tables(conn):
    """Create the bookkeeping tables if a test removed them. The server creates them at
    start, so a connection that finds the file locked by another writer just goes on."""
    for sql in FIXTURE_SQL:
        try:
            conn.execute(sql)
        except sqlite3.OperationalError as exc:
            if "locked" not in str(exc):
                raise


def hidden(name):
    low = name.lower()
    return low.startswith(("__", "sqlite_", "#"))


def normalize(name):
    """Procedure name without owner/database qualifiers or brackets, lower case."""
    if not name:
        return ""
    name = name.strip()
    parts = re.split(r"\.+", name)
    last = parts[-1].strip()
    if last.startswith("[") and last.endswith("]"):
        last = last[1:-1]
    if ";" in last:
        last = last.split(";")[0]
    return last.lower()


class Arg:
    """A procedure argument: name (lower case, no @) or None for positional."""

    __slots__ = ("name", "value", "output", "target", "rpc_name", "info")

    def __init__(self, name, value, output=False, target=None, rpc_name=None, info=None):
        self.name = name
        self.value = value
        self.output = output
        self.target = target
        self.rpc_name = rpc_name
        self.info = info


def column_for(arg):
    """Wire type of an output parameter, following the type the client declared."""
    t = (arg.info or {}).get("type")
    if t in (0x26, 0x38, 0x34, 0x30, 0x7F):
        return Column("", "int", (arg.info or {}).get("size") or 4)
    if t in (0x6D, 0x3E, 0x3B):
        return Column("", "float", 8)
    if t in (0x68, 0x32):
        return Column("", "bit")
    if t in (0xA5, 0xAD, 0x22):
        return Column("", "binary")
    if isinstance(arg.value, int):
        return Column("", "int", 8)
    if isinstance(arg.value, float):
        return Column("", "float", 8)
    return Column("", "text", 8000)


def get_arg(args, index, name, default=None):
    for a in args:
        if a.name and a.name.lower().lstrip("@") == name:
            return a.value
    positional = [a for a in args if not a.name]
    if index < len(positional):
        return positional[index].value
    return default


def T(name, chars=128):
    return Column(name, "text", min(chars * 2, 8000))


def I(name, size=4):
    return Column(name, "int", size)


# ---------------------------------------------------------------------------
# catalogue helpers

def user_objects(conn):
    """(name, sqlite type) of tables and views a user would see."""
    rows = conn.execute("SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') "
                        "UNION ALL SELECT name, type FROM sqlite_temp_master "
                        "WHERE type IN ('table', 'view') ORDER BY 1").fetchall()
    return [(n, t) for n, t in rows if not hidden(n)]


def procedures(conn):
    return conn.execute("SELECT name, definition FROM __procedures ORDER BY name").fetchall()


def find_procedure(conn, name):
    return conn.execute("SELECT name, definition FROM __procedures WHERE lower(name) = lower(?)",
                        (name,)).fetchone()


def find_object(conn, name):
    row = conn.execute("SELECT name, type, sql FROM sqlite_master WHERE lower(name) = lower(?) "
                       "UNION ALL SELECT name, type, sql FROM sqlite_temp_master "
                       "WHERE lower(name) = lower(?)", (name, name)).fetchone()
    return row


def table_columns(conn, table):
    return conn.execute("PRAGMA table_info(%s)" % tsql.quote_ident(table)).fetchall()


def like_to_regex(pattern):
    out = []
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "%":
            out.append(".*")
        elif c == "_":
            out.append(".")
        elif c == "[":
            j = pattern.find("]", i + 2)
            if j < 0:
                out.append(re.escape(c))
            else:
                body = pattern[i + 1:j]
                neg = body.startswith("^")
                if neg:
                    body = body[1:]
                out.append("[" + ("^" if neg else "") +
                           "".join("\\" + ch if ch in "\\]^-[" else ch for ch in body) + "]")
                i = j
        else:
            out.append(re.escape(c))
        i += 1
    return re.compile("^" + "".join(out) + "$", re.I | re.S)


def matches(pattern, value):
    if pattern is None or pattern == "":
        return True
    return bool(like_to_regex(str(pattern)).match(value or ""))


# SQL Server type name -> (ODBC data type, precision, length in bytes, SS_DATA_TYPE)
TYPE_INFO = {
    "int": (4, 10, 4, 56), "bigint": (-5, 19, 8, 108), "smallint": (5, 5, 2, 52),
    "tinyint": (-6, 3, 1, 48), "bit": (-7, 1, 1, 50), "float": (6, 15, 8, 109),
    "real": (7, 7, 4, 109), "decimal": (3, 18, 20, 106), "numeric": (2, 18, 20, 108),
    "money": (3, 19, 21, 110), "smallmoney": (3, 10, 12, 110), "char": (1, 10, 10, 47),
    "varchar": (12, 50, 50, 39), "nchar": (-8, 10, 20, 47), "nvarchar": (-9, 4000, 8000, 39),
    "text": (-1, 2147483647, 2147483647, 35), "ntext": (-10, 1073741823, 2147483646, 35),
    "datetime": (93, 23, 16, 111), "smalldatetime": (93, 16, 16, 111),
    "date": (91, 10, 6, 0), "time": (92, 16, 10, 0), "datetime2": (93, 27, 16, 0),
    "binary": (-2, 50, 50, 45), "varbinary": (-3, 50, 50, 37),
    "image": (-4, 2147483647, 2147483647, 34), "uniqueidentifier": (-11, 36, 16, 0),
}


def sql_type(decl):
    """SQL Server type name, precision, length, scale for a SQLite declared type."""
    m = re.match(r"\s*([A-Za-z_ ]+?)\s*(?:\(\s*(\w+)\s*(?:,\s*(\d+)\s*)?\))?\s*$", decl or "")
    base = m.group(1).lower() if m else ""
    arg1 = m.group(2) if m else None
    scale = int(m.group(3)) if m and m.group(3) else None
    aliases = {"integer": "int", "double": "float", "double precision": "float",
               "boolean": "bit", "blob": "varbinary", "clob": "text", "": "nvarchar",
               "character": "char", "character varying": "varchar", "string": "nvarchar"}
    base = aliases.get(base, base)
    if base not in TYPE_INFO:
        if "int" in base:
            base = "int"
        elif "char" in base or "text" in base:
            base = "nvarchar"
        else:
            base = "nvarchar"
    odbc, prec, length, ss = TYPE_INFO[base]
    if arg1 and arg1.isdigit():
        n = int(arg1)
        if base in ("char", "varchar", "binary", "varbinary"):
            prec, length = n, n
        elif base in ("nchar", "nvarchar"):
            prec, length = n, 2 * n
        elif base in ("decimal", "numeric"):
            prec = n
    if arg1 and arg1.lower() == "max":
        prec, length = 2147483647 if base != "nvarchar" else 1073741823, 2147483647
    if base in ("decimal", "numeric"):
        scale = scale or 0
    elif base in ("int", "bigint", "smallint", "tinyint", "bit", "money", "smallmoney"):
        scale = 0 if base != "money" else 4
    return base, odbc, prec, length, scale, ss


# ---------------------------------------------------------------------------
# system procedures

UNREADABLE_SYSTEM_TABLES = ("sysrscols",)


def sp_help(session, ctx, args):
    conn = session.conn
    objname = get_arg(args, 0, "objname")
    if objname:
        return sp_help_object(session, ctx, str(objname))
    rows = []
    for name, kind in user_objects(conn):
        rows.append((name, "dbo", "user table" if kind == "table" else "view"))
    for (name,) in conn.execute("SELECT name FROM sqlite_master WHERE type = 'trigger'"):
        rows.append((name, "dbo", "trigger"))
    for name, _definition in procedures(conn):
        rows.append((name, "dbo", "stored procedure"))
    sys_rows = [("sqlite_master", "sys", "system table")]
    if conn.execute("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'").fetchone():
        sys_rows.append(("sqlite_sequence", "sys", "system table"))
    # A system base table a real server lists but lets only its administrator's
    # connection read: selecting from it fails with "Invalid object name".
    sys_rows += [(name, "sys", "system table") for name in UNREADABLE_SYSTEM_TABLES]
    # owner descending, then object type descending, then name
    rows.sort(key=lambda r: r[0].lower())
    rows.sort(key=lambda r: r[2], reverse=True)
    rows = sorted(sys_rows) + rows
    session.send_rows(ctx, [T("Name"), T("Owner"), T("Object_type", 31)], rows)
    session.send_rows(ctx, [T("User_type"), T("Storage_type"), I("Length", 2), I("Prec"),
                            I("Scale"), T("Nullable", 35), T("Default_name"), T("Rule_name"),
                            T("Collation")], [])
    return 0


def sp_help_object(session, ctx, objname):
    conn = session.conn
    name = normalize(objname)
    proc = find_procedure(conn, name)
    if proc:
        session.send_rows(ctx, [T("Name"), T("Owner"), T("Type", 31), T("Created_datetime", 30)],
                          [(proc[0], "dbo", "stored procedure", None)])
        return 0
    obj = find_object(conn, name)
    if obj is None or obj[1] not in ("table", "view"):
        raise SqlError(15009, 16, "The object '%s' does not exist in database '%s' or is "
                       "invalid for this operation." % (objname, session.database))
    session.send_rows(ctx, [T("Name"), T("Owner"), T("Type", 31), T("Created_datetime", 30)],
                      [(obj[0], "dbo", "user table" if obj[1] == "table" else "view", None)])
    rows = []
    for _cid, col, decl, notnull, _default, _pk in table_columns(conn, obj[0]):
        base, _odbc, prec, length, scale, _ss = sql_type(decl)
        rows.append((col, base, "no", length, prec if base not in (
            "char", "varchar", "nchar", "nvarchar", "text", "ntext") else None,
            scale, "no" if notnull else "yes", "no", "no", None))
    session.send_rows(ctx, [T("Column_name"), T("Type"), T("Computed", 35), I("Length"),
                            T("Prec", 5), T("Scale", 5), T("Nullable", 35),
                            T("TrimTrailingBlanks", 35), T("FixedLenNullInSource", 35),
                            T("Collation")], rows)
    return 0


def helptext_lines(text):
    """Rows of sp_helptext: one per stored line, each keeping its line end; long lines are
    cut into pieces of 255 characters."""
    rows = []
    for line in text.splitlines(keepends=True):
        while len(line) > 255:
            rows.append(line[:255])
            line = line[255:]
        rows.append(line)
    return rows


def sp_helptext(session, ctx, args):
    conn = session.conn
    objname = get_arg(args, 0, "objname")
    if objname is None:
        raise SqlError(201, 16, "Procedure or function 'sp_helptext' expects parameter "
                       "'@objname', which was not supplied.")
    name = normalize(str(objname))
    proc = find_procedure(conn, name)
    text = None
    if proc:
        text = proc[1] or ""
    else:
        obj = find_object(conn, name)
        if obj is not None and obj[1] in ("view", "trigger"):
            text = obj[2] or ""
        elif obj is not None:
            raise SqlError(15197, 16, "There is no text for object '%s'." % objname)
    if text is None:
        raise SqlError(15009, 16, "The object '%s' does not exist in database '%s' or is "
                       "invalid for this operation." % (objname, session.database))
    session.send_rows(ctx, [T("Text", 255)], [(line,) for line in helptext_lines(text)])
    return 0


def sp_lock(session, ctx, args):
    spids = [v for v in (get_arg(args, 0, "spid1"), get_arg(args, 1, "spid2")) if v is not None]
    sql = "SELECT spid, dbid, ObjId, IndId, Type, Resource, Mode, Status FROM __locks"
    if spids:
        sql += " WHERE spid IN (%s)" % ",".join("?" * len(spids))
    rows = session.conn.execute(sql + " ORDER BY rowid", spids).fetchall()
    session.send_rows(ctx, [I("spid", 2), I("dbid", 2), I("ObjId", 4), I("IndId", 2),
                            T("Type", 4), T("Resource", 32), T("Mode", 8), T("Status", 5)], rows)
    return 0


def sp_who(session, ctx, args):
    rows = []
    for s in session.server.sessions_snapshot():
        rows.append((s.spid, 0, "runnable" if s is session else "sleeping", s.user, s.host,
                     "0", s.database, "SELECT" if s is session else "AWAITING COMMAND", 0))
    session.send_rows(ctx, [I("spid", 2), I("ecid", 2), T("status", 30), T("loginame"),
                            T("hostname"), T("blk", 5), T("dbname"), T("cmd", 16),
                            I("request_id")], rows)
    return 0


def sp_databases(session, ctx, args):
    session.send_rows(ctx, [T("DATABASE_NAME"), I("DATABASE_SIZE"), T("REMARKS", 254)],
                      [(d, 8192, None) for d in session.cfg.databases])
    return 0


def sp_tables(session, ctx, args):
    name_pat = get_arg(args, 0, "table_name")
    owner_pat = get_arg(args, 1, "table_owner")
    qual_pat = get_arg(args, 2, "table_qualifier")
    types = get_arg(args, 3, "table_type")
    cols = [T("TABLE_QUALIFIER"), T("TABLE_OWNER"), T("TABLE_NAME"), T("TABLE_TYPE", 32),
            T("REMARKS", 254)]
    if qual_pat == "%" and not owner_pat and not name_pat:
        session.send_rows(ctx, cols, [(d, None, None, None, None) for d in session.cfg.databases])
        return 0
    if owner_pat == "%" and not qual_pat and not name_pat:
        session.send_rows(ctx, cols, [(None, "dbo", None, None, None)])
        return 0
    if types == "%" and not qual_pat and not owner_pat and not name_pat:
        session.send_rows(ctx, cols, [(None, None, None, t, None)
                                      for t in ("SYSTEM TABLE", "TABLE", "VIEW")])
        return 0
    wanted = None
    if types:
        wanted = {t.strip().strip("'\"").upper() for t in str(types).split(",") if t.strip()}
    rows = []
    if qual_pat and not matches(qual_pat, session.database):
        session.send_rows(ctx, cols, rows)
        return 0
    if owner_pat and not matches(owner_pat, "dbo"):
        session.send_rows(ctx, cols, rows)
        return 0
    for name, kind in user_objects(session.conn):
        ttype = "TABLE" if kind == "table" else "VIEW"
        if wanted is not None and ttype not in wanted:
            continue
        if matches(name_pat, name):
            rows.append((session.database, "dbo", name, ttype, None))
    rows.sort(key=lambda r: (r[3], r[2].lower()))
    session.send_rows(ctx, cols, rows)
    return 0


def sp_columns(session, ctx, args):
    table_pat = get_arg(args, 0, "table_name")
    col_pat = get_arg(args, 3, "column_name")
    odbc_ver = get_arg(args, 4, "odbcver", 2)
    cols = [T("TABLE_QUALIFIER"), T("TABLE_OWNER"), T("TABLE_NAME"), T("COLUMN_NAME"),
            I("DATA_TYPE", 2), T("TYPE_NAME"), I("PRECISION"), I("LENGTH"), I("SCALE", 2),
            I("RADIX", 2), I("NULLABLE", 2), T("REMARKS", 254), T("COLUMN_DEF", 4000),
            I("SQL_DATA_TYPE", 2), I("SQL_DATETIME_SUB", 2), I("CHAR_OCTET_LENGTH"),
            I("ORDINAL_POSITION"), T("IS_NULLABLE", 254), I("SS_DATA_TYPE", 1)]
    rows = []
    for name, _kind in user_objects(session.conn):
        if not matches(table_pat, name):
            continue
        for cid, col, decl, notnull, default, _pk in table_columns(session.conn, name):
            if not matches(col_pat, col):
                continue
            base, odbc, prec, length, scale, ss = sql_type(decl)
            if odbc in (91, 92, 93) and int(odbc_ver or 2) < 3:
                odbc = {91: 9, 92: 10, 93: 11}[odbc]
            sql_data_type = 9 if odbc in (91, 92, 93, 9, 10, 11) else odbc
            sub = {91: 1, 92: 2, 93: 3, 9: 1, 10: 2, 11: 3}.get(odbc)
            radix = 10 if odbc in (2, 3, 4, 5, -5, -6, 6, 7) else None
            octet = length if odbc in (1, 12, -8, -9, -1, -10, -2, -3, -4) else None
            rows.append((session.database, "dbo", name, col, odbc, base, prec, length, scale,
                         radix, 0 if notnull else 1, None, default, sql_data_type, sub, octet,
                         cid + 1, "NO" if notnull else "YES", ss))
    session.send_rows(ctx, cols, rows)
    return 0


def sp_pkeys(session, ctx, args):
    table = get_arg(args, 0, "table_name")
    cols = [T("TABLE_QUALIFIER"), T("TABLE_OWNER"), T("TABLE_NAME"), T("COLUMN_NAME"),
            I("KEY_SEQ", 2), T("PK_NAME")]
    rows = []
    if table:
        obj = find_object(session.conn, normalize(str(table)))
        if obj is not None and obj[1] == "table":
            info = [r for r in table_columns(session.conn, obj[0]) if r[5]]
            for r in sorted(info, key=lambda r: r[5]):
                rows.append((session.database, "dbo", obj[0], r[1], r[5], "PK_" + obj[0]))
    session.send_rows(ctx, cols, rows)
    return 0


def sp_stored_procedures(session, ctx, args):
    pat = get_arg(args, 0, "sp_name")
    cols = [T("PROCEDURE_QUALIFIER"), T("PROCEDURE_OWNER"), T("PROCEDURE_NAME", 134),
            I("NUM_INPUT_PARAMS"), I("NUM_OUTPUT_PARAMS"), I("NUM_RESULT_SETS"),
            T("REMARKS", 254), I("PROCEDURE_TYPE", 2)]
    rows = [(session.database, "dbo", name + ";1", -1, -1, -1, None, 2)
            for name, _d in procedures(session.conn) if matches(pat, name)]
    session.send_rows(ctx, cols, rows)
    return 0


DATATYPE_COLUMNS = [T("TYPE_NAME"), I("DATA_TYPE", 2), I("PRECISION"), T("LITERAL_PREFIX", 32),
                    T("LITERAL_SUFFIX", 32), T("CREATE_PARAMS", 32), I("NULLABLE", 2),
                    I("CASE_SENSITIVE", 2), I("SEARCHABLE", 2), I("UNSIGNED_ATTRIBUTE", 2),
                    I("MONEY", 2), I("AUTO_INCREMENT", 2), T("LOCAL_TYPE_NAME"),
                    I("MINIMUM_SCALE", 2), I("MAXIMUM_SCALE", 2), I("SQL_DATA_TYPE", 2),
                    I("SQL_DATETIME_SUB", 2), I("NUM_PREC_RADIX"), I("INTERVAL_PRECISION", 2),
                    I("USERTYPE", 2)]


def sp_datatype_info(session, ctx, args):
    wanted = get_arg(args, 0, "data_type", 0)
    odbc_ver = get_arg(args, 1, "odbcver", 2)
    rows = []
    for name, (odbc, prec, _length, _ss) in TYPE_INFO.items():
        if odbc in (91, 92, 93) and int(odbc_ver or 2) < 3:
            odbc = {91: 9, 92: 10, 93: 11}[odbc]
        if wanted and int(wanted) != odbc:
            continue
        text = odbc in (1, 12, -8, -9, -1, -10)
        binary = odbc in (-2, -3, -4)
        params = "max length" if odbc in (1, 12, -8, -9, -2, -3) else (
            "precision,scale" if odbc in (2, 3) else None)
        numeric = odbc in (2, 3, 4, 5, -5, -6, 6, 7)
        rows.append((name, odbc, prec, "'" if text else ("0x" if binary else None),
                     "'" if text else None, params, 1, 0 if not text else 0, 3,
                     0 if numeric else None, 1 if name in ("money", "smallmoney") else 0,
                     0 if numeric else None, name, 0 if numeric else None,
                     (38 if odbc in (2, 3) else 0) if numeric else None,
                     9 if odbc in (91, 92, 93, 9, 10, 11) else odbc, None,
                     10 if numeric else None, None, 0))
    rows.sort(key=lambda r: (r[1], r[0]))
    session.send_rows(ctx, DATATYPE_COLUMNS, rows)
    return 0


def empty_result(*names):
    def proc(session, ctx, args):
        session.send_rows(ctx, [T(n) for n in names], [])
        return 0
    return proc


SYSTEM = {
    "sp_help": sp_help,
    "sp_helptext": sp_helptext,
    "sp_lock": sp_lock,
    "sp_who": sp_who,
    "sp_who2": sp_who,
    "sp_databases": sp_databases,
    "sp_tables": sp_tables,
    "sp_columns": sp_columns,
    "sp_columns_100": sp_columns,
    "sp_columns_90": sp_columns,
    "sp_pkeys": sp_pkeys,
    "sp_stored_procedures": sp_stored_procedures,
    "sp_datatype_info": sp_datatype_info,
    "sp_datatype_info_90": sp_datatype_info,
    "sp_datatype_info_100": sp_datatype_info,
    "sp_special_columns": empty_result("SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                                       "PRECISION", "LENGTH", "SCALE", "PSEUDO_COLUMN"),
    "sp_statistics": empty_result("TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE",
                                  "INDEX_QUALIFIER", "INDEX_NAME", "TYPE", "SEQ_IN_INDEX",
                                  "COLUMN_NAME", "COLLATION", "CARDINALITY", "PAGES",
                                  "FILTER_CONDITION"),
    "sp_fkeys": empty_result("PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME",
                             "PKCOLUMN_NAME", "FKTABLE_QUALIFIER", "FKTABLE_OWNER",
                             "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE",
                             "DELETE_RULE", "FK_NAME", "PK_NAME", "DEFERRABILITY"),
    "sp_sproc_columns": empty_result("PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME",
                                     "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE", "TYPE_NAME",
                                     "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE",
                                     "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
                                     "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
                                     "ORDINAL_POSITION", "IS_NULLABLE", "SS_DATA_TYPE"),
    "sp_column_privileges": empty_result("TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME",
                                         "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
                                         "IS_GRANTABLE"),
    "sp_table_privileges": empty_result("TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME",
                                        "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"),
    "sp_server_info": empty_result("attribute_id", "attribute_name", "attribute_value"),
}


def dispatch(session, name, args, ctx):
    key = normalize(name)
    if key == "sp_executesql":
        return sp_executesql(session, ctx, args)
    fn = SYSTEM.get(key)
    if fn is not None:
        return fn(session, ctx, args)
    row = find_procedure(session.conn, key)
    if row is None:
        raise SqlError(2812, 16, "Could not find stored procedure '%s'." % name)
    return run_user_procedure(session, ctx, row[0], row[1] or "", args)


def sp_executesql(session, ctx, args):
    positional = [a for a in args if not a.name]
    named = {a.name: a.value for a in args if a.name}
    text = named.pop("stmt", None)
    if text is None and positional:
        text = positional.pop(0).value
    decl = named.pop("params", None)
    if decl is None and positional:
        decl = positional.pop(0).value
    names = [n.lower() for n in re.findall(r"@(\w+)", decl or "")]
    variables = {n: None for n in names}
    for n, a in zip(names, positional):
        variables[n] = a.value
    variables.update(named)
    inner = Ctx(variables, inproc=True, proc="", depth=ctx.depth)
    session.run_nodes(tsql.parse(text or ""), inner)
    ctx.error_seen = ctx.error_seen or inner.error_seen
    return 0


# ---------------------------------------------------------------------------
# user procedures

class ProcDefinition:
    __slots__ = ("name", "params", "body")

    def __init__(self, name, params, body):
        self.name = name
        self.params = params     # list of (name, default tokens or None, output)
        self.body = body


def parse_definition(text):
    toks = tsql.tokenize(text)
    sig_idx = [i for i, t in enumerate(toks) if t.kind not in (tsql.WS, tsql.COMMENT)]
    pos = 0

    def word(k):
        return toks[sig_idx[k]].u if k < len(sig_idx) else ""

    if word(pos) not in ("CREATE", "ALTER"):
        raise SqlError(102, 15, "Incorrect syntax near '%s'." % word(pos), abort=True)
    pos += 1
    if word(pos) == "OR":
        pos += 2
    if word(pos) not in ("PROC", "PROCEDURE"):
        raise SqlError(102, 15, "Incorrect syntax near '%s'." % word(pos), abort=True)
    pos += 1
    name = None
    while pos < len(sig_idx):
        t = toks[sig_idx[pos]]
        if t.kind in (tsql.WORD, tsql.QID):
            name = tsql.name_value(t)
            pos += 1
            if pos < len(sig_idx) and toks[sig_idx[pos]].kind == tsql.DOT:
                pos += 1
                continue
        break
    if not name:
        raise SqlError(102, 15, "Incorrect syntax near 'PROCEDURE'.", abort=True)
    if pos < len(sig_idx) and toks[sig_idx[pos]].kind == tsql.SEMI:
        pos += 2
    # parameters up to AS at depth 0
    depth = 0
    start = sig_idx[pos] if pos < len(sig_idx) else len(toks)
    as_at = None
    for k in range(pos, len(sig_idx)):
        t = toks[sig_idx[k]]
        if t.kind == tsql.LP:
            depth += 1
        elif t.kind == tsql.RP:
            depth -= 1
        elif depth == 0 and t.u == "AS":
            as_at = k
            break
    if as_at is None:
        raise SqlError(102, 15, "Incorrect syntax near '%s'." % name, abort=True)
    head = toks[start:sig_idx[as_at]]
    # WITH RECOMPILE / EXECUTE AS ... before AS
    for k, t in enumerate(head):
        if t.u == "WITH":
            head = head[:k]
            break
    hsig = tsql.significant(head)
    if hsig and hsig[0].kind == tsql.LP and hsig[-1].kind == tsql.RP:
        head = head[head.index(hsig[0]) + 1:head.index(hsig[-1])]
    params = []
    for part in tsql.split_top_commas(head):
        psig = tsql.significant(part)
        if not psig or psig[0].kind != tsql.VAR:
            raise SqlError(102, 15, "Incorrect syntax near '%s'." % (
                psig[0].text if psig else ","), abort=True)
        pname = psig[0].text[1:].lower()
        output = any(t.u in ("OUT", "OUTPUT") for t in psig[1:])
        default = None
        for k, t in enumerate(part):
            if t.kind == tsql.OP and t.text == "=":
                default = [x for x in part[k + 1:] if x.u not in ("OUT", "OUTPUT", "READONLY")]
                break
        params.append((pname, default, output))
    body = text[toks[sig_idx[as_at]].pos + 2:]
    return ProcDefinition(name, params, body)


def run_user_procedure(session, ctx, name, definition, args):
    proc = parse_definition(definition)
    variables = {}
    positional = [a for a in args if not a.name]
    named = {a.name: a for a in args if a.name}
    bound = {}
    for k, (pname, default, _output) in enumerate(proc.params):
        if pname in named:
            variables[pname] = named[pname].value
            bound[pname] = named[pname]
        elif k < len(positional):
            variables[pname] = positional[k].value
            bound[pname] = positional[k]
        elif default is not None:
            variables[pname] = session.evaluate(default, ctx)
        else:
            raise SqlError(201, 16, "Procedure or function '%s' expects parameter '@%s', which "
                           "was not supplied." % (name, pname))
    for a in named:
        if a not in variables:
            raise SqlError(8145, 16, "@%s is not a parameter for procedure %s." % (a, name))
    ctx.vars = variables
    status = 0
    try:
        session.run_nodes(tsql.parse(proc.body), ctx)
    except ReturnSignal as sig:
        status = sig.status
    for pname, _default, output in proc.params:
        if output and pname in bound:
            bound[pname].value = ctx.vars.get(pname)
    return status


def define_procedure(session, stmt, sig):
    """CREATE / ALTER / CREATE OR ALTER PROCEDURE: keep the text as written."""
    text = stmt.text()
    proc = parse_definition(text)
    conn = session.conn
    existing = find_procedure(conn, proc.name)
    verb = sig[0].u
    or_alter = len(sig) > 2 and sig[1].u == "OR"
    if verb == "CREATE" and not or_alter and existing is not None:
        raise SqlError(2714, 16, "There is already an object named '%s' in the database."
                       % proc.name)
    if verb == "CREATE" and not or_alter and find_object(conn, proc.name) is not None:
        raise SqlError(2714, 16, "There is already an object named '%s' in the database."
                       % proc.name)
    if verb == "ALTER" and existing is None:
        raise SqlError(208, 16, "Invalid object name '%s'." % proc.name)
    if existing is not None:
        session.execute("UPDATE __procedures SET definition = ? WHERE lower(name) = lower(?)",
                        (text, proc.name))
    else:
        session.execute("INSERT INTO __procedures (name, definition) VALUES (?, ?)",
                        (proc.name, text))


def drop_procedures(session, toks):
    sig = tsql.significant(toks)
    if_exists = len(sig) > 1 and sig[0].u == "IF" and sig[1].u == "EXISTS"
    if if_exists:
        sig = sig[2:]
    for part in tsql.split_top_commas(sig):
        name = tsql.object_name(part)
        if find_procedure(session.conn, name) is None:
            if if_exists:
                continue
            raise SqlError(3701, 11, "Cannot drop the procedure '%s', because it does not exist "
                           "or you do not have permission." % name)
        session.execute("DELETE FROM __procedures WHERE lower(name) = lower(?)", (name,))
