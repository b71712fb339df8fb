"""Server errors with the numbers and classes clients know, and the mapping from
SQLite's messages to them."""

import re
import sqlite3


class SqlError(Exception):
    """An error message for the client. abort=True ends the whole batch (compile-time
    and name-resolution errors); otherwise only the statement fails."""

    def __init__(self, number, cls, message, state=1, abort=False):
        super().__init__(message)
        self.number = number
        self.cls = cls
        self.message = message
        self.state = state
        self.abort = abort


def _strip_schema(name):
    name = name.strip().strip('"')
    if name.lower().startswith(("main.", "temp.")):
        name = name.split(".", 1)[1]
    return name


def _last_part(name):
    return _strip_schema(name).split(".")[-1]


_KIND_VERB = {"INSERT": "INSERT", "UPDATE": "UPDATE", "DELETE": "DELETE", "MERGE": "MERGE"}


def from_sqlite(exc, kind, database, pk_columns):
    """Translate a sqlite3 exception raised by a statement of the given kind (its first
    keyword). pk_columns(table) gives the primary key column names of a table."""
    msg = str(exc)
    verb = _KIND_VERB.get(kind, "INSERT")

    m = re.match(r"no such (table|view|index|trigger): (.+)$", msg)
    if m:
        what, name = m.group(1), _strip_schema(m.group(2))
        if kind == "DROP":
            return SqlError(3701, 11, "Cannot drop the %s '%s', because it does not exist or "
                            "you do not have permission." % (what, name))
        return SqlError(208, 16, "Invalid object name '%s'." % name, abort=True)
    m = re.match(r"no such column: (.+)$", msg)
    if m:
        return SqlError(207, 16, "Invalid column name '%s'." % _last_part(m.group(1)),
                        abort=True)
    m = re.match(r"table \S+ has no column named (.+)$", msg)
    if m:
        return SqlError(207, 16, "Invalid column name '%s'." % m.group(1), abort=True)
    m = re.match(r'near "(.*)": syntax error$', msg, re.S)
    if m:
        return SqlError(102, 15, "Incorrect syntax near '%s'." % m.group(1), abort=True)
    m = re.match(r'unrecognized token: "(.*)"$', msg, re.S)
    if m:
        return SqlError(102, 15, "Incorrect syntax near '%s'." % m.group(1), abort=True)
    m = re.match(r"(?:table|index|view|trigger) (.+) already exists$", msg)
    if m:
        return SqlError(2714, 16, "There is already an object named '%s' in the database."
                        % _strip_schema(m.group(1)))
    m = re.match(r"there is already another table or index with this name: (.+)$", msg)
    if m:
        return SqlError(2714, 16, "There is already an object named '%s' in the database."
                        % _strip_schema(m.group(1)))
    m = re.match(r"UNIQUE constraint failed: (.+)$", msg)
    if m:
        cols = [c.strip() for c in m.group(1).split(",")]
        table = cols[0].rsplit(".", 1)[0] if "." in cols[0] else "?"
        names = {c.rsplit(".", 1)[-1].lower() for c in cols}
        try:
            pk = {c.lower() for c in pk_columns(table)}
        except sqlite3.Error:
            pk = set()
        if pk and names == pk:
            text = "Violation of PRIMARY KEY constraint 'PK_%s'. Cannot insert duplicate key " \
                   "in object 'dbo.%s'." % (table, table)
        else:
            text = "Violation of UNIQUE KEY constraint 'UQ_%s'. Cannot insert duplicate key " \
                   "in object 'dbo.%s'." % (table, table)
        return SqlError(2627, 14, text)
    m = re.match(r"NOT NULL constraint failed: (.+)$", msg)
    if m:
        full = m.group(1)
        table, _, col = full.rpartition(".")
        return SqlError(515, 16, "Cannot insert the value NULL into column '%s', table "
                        "'%s.dbo.%s'; column does not allow nulls. %s fails."
                        % (col, database, table or "?", verb))
    m = re.match(r"CHECK constraint failed: (.+)$", msg)
    if m and m.group(1).startswith("__len_"):
        return SqlError(8152, 16, "String or binary data would be truncated.")
    if m:
        return SqlError(547, 16, 'The %s statement conflicted with the CHECK constraint "%s". '
                        'The conflict occurred in database "%s".' % (verb, m.group(1), database))
    if msg.startswith("FOREIGN KEY constraint failed"):
        return SqlError(547, 16, "The %s statement conflicted with the FOREIGN KEY constraint. "
                        'The conflict occurred in database "%s".' % (verb, database))
    m = re.match(r"(\d+) values for (\d+) columns$", msg)
    if m:
        if int(m.group(1)) > int(m.group(2)):
            return SqlError(109, 15, "There are fewer columns in the INSERT statement than values "
                            "specified in the VALUES clause. The number of values in the VALUES "
                            "clause must match the number of columns specified in the INSERT "
                            "statement.", abort=True)
        return SqlError(110, 15, "There are more columns in the INSERT statement than values "
                        "specified in the VALUES clause. The number of values in the VALUES "
                        "clause must match the number of columns specified in the INSERT "
                        "statement.", abort=True)
    if re.match(r"table \S+ has \d+ columns but \d+ values were supplied$", msg):
        return SqlError(213, 16, "Column name or number of supplied values does not match table "
                        "definition.", abort=True)
    m = re.match(r"no such function: (.+)$", msg)
    if m:
        return SqlError(195, 15, "'%s' is not a recognized built-in function name."
                        % m.group(1), abort=True)
    m = re.match(r"wrong number of arguments to function (\w+)\(\)", msg)
    if m:
        return SqlError(174, 15, "The %s function requires a different number of arguments."
                        % m.group(1), abort=True)
    if msg in ("database is locked", "database table is locked") or \
            msg.startswith("database table is locked"):
        return SqlError(1222, 16, "Lock request time out period exceeded.")
    if msg == "integer overflow":
        return SqlError(8115, 16, "Arithmetic overflow error converting expression to data "
                        "type bigint.")
    if msg == "datatype mismatch":
        return SqlError(245, 16, "Conversion failed because of a data type mismatch.")
    if msg == "incomplete input":
        return SqlError(102, 15, "Incorrect syntax near the end of the statement.", abort=True)
    if msg.startswith("cannot commit") or msg.startswith("cannot rollback"):
        return SqlError(3902, 16, "The COMMIT TRANSACTION request has no corresponding BEGIN "
                        "TRANSACTION.")
    m = re.search(r"supply a value for binding parameter :?(\w+)", msg)
    if m:
        return SqlError(137, 15, 'Must declare the scalar variable "@%s".' % m.group(1),
                        abort=True)
    if "only execute one statement at a time" in msg:
        return SqlError(102, 15, "Incorrect syntax near ';'.", abort=True)
    return SqlError(50000, 16, msg)
