"""T-SQL text: tokenizer, statement splitter and translation to SQLite's dialect.

The splitter follows the server's rules for a batch: statements are separated by `;`
or simply by the next statement keyword at the top level (`update t set a=1 select 2`
is two statements), while `insert ... select`, `union select`, subqueries and the
`set` of an UPDATE stay inside their statement. IF/ELSE, WHILE and BEGIN...END blocks
become nodes so the executor can run them.
"""

import re

from errors import SqlError

WS, COMMENT, STR, QID, WORD, VAR, NUM, HEX, OP, LP, RP, COMMA, DOT, SEMI, DEL = range(15)


class Tok:
    __slots__ = ("kind", "text", "pos", "value")

    def __init__(self, kind, text, pos, value=None):
        self.kind = kind
        self.text = text
        self.pos = pos
        self.value = value

    @property
    def u(self):
        return self.text.upper() if self.kind == WORD else ""

    def copy(self):
        return Tok(self.kind, self.text, self.pos, self.value)

    def __repr__(self):
        return "Tok(%d,%r)" % (self.kind, self.text)


_PUNCTUATION = {"(": LP, ")": RP, ",": COMMA, ".": DOT, ";": SEMI}
_NUM_RE = re.compile(r"(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
_TWO_CHAR_OPS = {"<>", "!=", ">=", "<=", "!<", "!>", "||", "+=", "-=", "*=", "/=", "%=",
                 "&=", "|=", "^=", "::", "=="}


def _unclosed(sql, start):
    return SqlError(105, 15, "Unclosed quotation mark after the character string '%s'."
                    % sql[start:], abort=True)


def _read_quoted(sql, i, close):
    """Index after a quoted run starting at i (the opening char), doubling escapes."""
    j = i + 1
    n = len(sql)
    while True:
        k = sql.find(close, j)
        if k < 0:
            raise _unclosed(sql, i + 1)
        if k + 1 < n and sql[k + 1] == close:
            j = k + 2
            continue
        return k + 1


def tokenize(sql):
    toks = []
    i = 0
    n = len(sql)
    while i < n:
        c = sql[i]
        if c.isspace():
            j = i + 1
            while j < n and sql[j].isspace():
                j += 1
            toks.append(Tok(WS, sql[i:j], i))
        elif c == "-" and sql.startswith("--", i):
            j = sql.find("\n", i)
            j = n if j < 0 else j
            toks.append(Tok(COMMENT, sql[i:j], i))
        elif c == "/" and sql.startswith("/*", i):
            depth = 0
            j = i
            while True:
                a = sql.find("/*", j)
                b = sql.find("*/", j)
                if b < 0:
                    raise SqlError(113, 15, "Missing end comment mark '*/'.", abort=True)
                if 0 <= a < b:
                    depth += 1
                    j = a + 2
                else:
                    depth -= 1
                    j = b + 2
                    if depth == 0:
                        break
            toks.append(Tok(COMMENT, sql[i:j], i))
        elif c in "Nn" and i + 1 < n and sql[i + 1] == "'":
            j = _read_quoted(sql, i + 1, "'")
            toks.append(Tok(STR, sql[i:j], i, sql[i + 2:j - 1].replace("''", "'")))
        elif c == "'":
            j = _read_quoted(sql, i, "'")
            toks.append(Tok(STR, sql[i:j], i, sql[i + 1:j - 1].replace("''", "'")))
        elif c == "[":
            j = _read_quoted(sql, i, "]")
            toks.append(Tok(QID, sql[i:j], i, sql[i + 1:j - 1].replace("]]", "]")))
        elif c == '"':
            j = _read_quoted(sql, i, '"')
            toks.append(Tok(QID, sql[i:j], i, sql[i + 1:j - 1].replace('""', '"')))
        elif c == "@":
            j = i + 1
            while j < n and (sql[j].isalnum() or sql[j] in "_@#$"):
                j += 1
            toks.append(Tok(VAR if j > i + 1 else OP, sql[i:j], i))
        elif c == "0" and i + 1 < n and sql[i + 1] in "xX":
            j = i + 2
            while j < n and sql[j] in "0123456789abcdefABCDEF":
                j += 1
            toks.append(Tok(HEX, sql[i:j], i))
        elif c.isdigit() or (c == "." and i + 1 < n and sql[i + 1].isdigit()):
            m = _NUM_RE.match(sql, i)
            j = m.end()
            toks.append(Tok(NUM, sql[i:j], i))
        elif c.isalpha() or c in "_#":
            j = i + 1
            while j < n and (sql[j].isalnum() or sql[j] in "_#$"):
                j += 1
            toks.append(Tok(WORD, sql[i:j], i))
        elif c in _PUNCTUATION:
            toks.append(Tok(_PUNCTUATION[c], c, i))
            j = i + 1
        else:
            j = i + 2 if sql[i:i + 2] in _TWO_CHAR_OPS else i + 1
            toks.append(Tok(OP, sql[i:j], i))
        i = j
    return toks


def significant(toks):
    return [t for t in toks if t.kind not in (WS, COMMENT, DEL)]


def name_value(tok):
    """The identifier a WORD or QID token names."""
    if tok.kind == QID:
        return tok.value
    return tok.text


def quote_ident(name):
    return '"' + name.replace('"', '""') + '"'


def quote_str(s):
    return "'" + s.replace("'", "''") + "'"


# ---------------------------------------------------------------------------
# Splitting into statements

START_KW = {
    "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "EXEC", "EXECUTE",
    "SET", "DECLARE", "USE", "BEGIN", "COMMIT", "ROLLBACK", "TRUNCATE", "IF", "WHILE",
    "PRINT", "RETURN", "RAISERROR", "WITH", "GRANT", "REVOKE", "DENY", "SAVE", "MERGE",
    "BREAK", "CONTINUE", "DBCC", "CHECKPOINT", "WAITFOR", "GO", "REPLACE",
}
# a statement keyword right after one of these belongs to the current statement
NO_SPLIT_AFTER = {"UNION", "ALL", "EXCEPT", "INTERSECT", "AS", "OF", "ON", "FOR", "AFTER",
                  "BEFORE", "INSTEAD", "THEN", "OR"}
OBJECT_WORDS = {"TABLE", "VIEW", "INDEX", "PROC", "PROCEDURE", "TRIGGER", "FUNCTION",
                "SCHEMA", "DATABASE", "TYPE", "SEQUENCE"}
WITH_NOT_CTE = {"CHECK", "NOCHECK", "ROLLUP", "CUBE", "TIES", "NOWAIT", "LOG", "SETERROR",
                "ENCRYPTION", "RECOMPILE", "SCHEMABINDING", "EXECUTE", "NOLOCK",
                "NO_INFOMSGS", "TABLOCK", "VIEW_METADATA", "RESULT", "OWNERSHIP", "MARK",
                "GRANT", "DEFAULT_SCHEMA", "RETURNS", "NATIVE_COMPILATION"}
TRAN_WORDS = {"TRAN", "TRANSACTION", "DISTRIBUTED", "WORK"}
BODY_OBJECTS = {"PROC", "PROCEDURE", "FUNCTION", "TRIGGER"}


class Stmt:
    __slots__ = ("toks", "line")

    def __init__(self, toks, line):
        self.toks = toks
        self.line = line

    @property
    def sig(self):
        return significant(self.toks)

    @property
    def keyword(self):
        s = self.sig
        return s[0].u if s else ""

    def text(self):
        return "".join(t.text for t in self.toks)

    def __repr__(self):
        return "Stmt(%r)" % self.text()


class If:
    __slots__ = ("cond", "then", "orelse", "line")

    def __init__(self, cond, then, orelse, line):
        self.cond, self.then, self.orelse, self.line = cond, then, orelse, line


class While:
    __slots__ = ("cond", "body", "line")

    def __init__(self, cond, body, line):
        self.cond, self.body, self.line = cond, body, line


class Block:
    __slots__ = ("body",)

    def __init__(self, body):
        self.body = body


class TryCatch:
    __slots__ = ("body", "catch")

    def __init__(self, body, catch):
        self.body, self.catch = body, catch


class Parser:
    def __init__(self, sql):
        self.sql = sql
        self.toks = tokenize(sql)
        self.i = 0

    def line_of(self, idx):
        if idx >= len(self.toks):
            return self.sql.count("\n") + 1
        return self.sql.count("\n", 0, self.toks[idx].pos) + 1

    def _sig(self, i):
        toks = self.toks
        while i < len(toks) and toks[i].kind in (WS, COMMENT):
            i += 1
        return i

    def _word(self, i):
        return self.toks[i].u if i < len(self.toks) else ""

    def _near_end(self):
        sig = significant(self.toks)
        return sig[-1].text if sig else ""

    def _is_go(self, i):
        toks = self.toks
        if toks[i].u != "GO":
            return False
        before = toks[i - 1] if i > 0 else None
        after = toks[i + 1] if i + 1 < len(toks) else None
        ok_before = before is None or (before.kind == WS and "\n" in before.text)
        ok_after = after is None or (after.kind == WS and "\n" in after.text) or \
            (after.kind == NUM) or after.kind == COMMENT
        return ok_before and ok_after

    def parse(self):
        return self._block(False)

    def _block(self, until_end):
        nodes = []
        while True:
            i = self._sig(self.i)
            if i >= len(self.toks):
                if until_end:
                    raise SqlError(102, 15, "Incorrect syntax near '%s'." % self._near_end(),
                                   abort=True)
                self.i = i
                return nodes
            t = self.toks[i]
            if t.kind == SEMI:
                self.i = i + 1
                continue
            u = t.u
            if u == "END":
                if not until_end:
                    raise SqlError(156, 15, "Incorrect syntax near the keyword 'END'.",
                                   abort=True)
                self.i = i + 1
                j = self._sig(self.i)
                if self._word(j) in ("TRY", "CATCH"):
                    self.i = j + 1
                return nodes
            if u == "ELSE":
                raise SqlError(156, 15, "Incorrect syntax near the keyword 'ELSE'.", abort=True)
            if u == "GO" and self._is_go(i):
                self.i = i + 1
                j = self._sig(self.i)
                if j < len(self.toks) and self.toks[j].kind == NUM:
                    self.i = j + 1
                continue
            nodes.append(self._statement(i))

    def _statement(self, i):
        toks = self.toks
        t = toks[i]
        u = t.u
        line = self.line_of(i)
        nxt = self._sig(i + 1)
        if u in ("IF", "WHILE"):
            cond_end = self._cond_end(nxt)
            if cond_end == nxt:
                raise SqlError(102, 15, "Incorrect syntax near '%s'." % t.text, abort=True)
            cond = toks[nxt:cond_end]
            j = self._sig(cond_end)
            if j >= len(toks):
                raise SqlError(102, 15, "Incorrect syntax near '%s'." % self._near_end(),
                               abort=True)
            body = self._statement(j)
            if u == "WHILE":
                return While(cond, body, line)
            orelse = None
            k = self._sig(self.i)
            while k < len(toks) and toks[k].kind == SEMI:
                k = self._sig(k + 1)
            if self._word(k) == "ELSE":
                e = self._sig(k + 1)
                if e >= len(toks):
                    raise SqlError(102, 15, "Incorrect syntax near 'ELSE'.", abort=True)
                orelse = self._statement(e)
            return If(cond, body, orelse, line)
        if u == "BEGIN" and self._word(nxt) not in TRAN_WORDS and \
                not (nxt < len(toks) and toks[nxt].kind == SEMI) and nxt < len(toks):
            if self._word(nxt) == "TRY":
                self.i = nxt + 1
                body = self._block(True)
                k = self._sig(self.i)
                catch = []
                if self._word(k) == "BEGIN" and self._word(self._sig(k + 1)) == "CATCH":
                    self.i = self._sig(k + 1) + 1
                    catch = self._block(True)
                return TryCatch(body, catch)
            self.i = i + 1
            return Block(self._block(True))
        if self._is_body_definition(i):
            end = i
            while end < len(toks) and not (toks[end].u == "GO" and self._is_go(end)):
                end += 1
            self.i = end
            return Stmt(toks[i:end], line)  # the text as written, kept whole
        end, after = self._collect(i)
        self.i = after
        return Stmt(self._trim(toks[i:end]), line)

    def _trim(self, part):
        while part and part[-1].kind in (WS, COMMENT):
            part = part[:-1]
        return part

    def _is_body_definition(self, i):
        """CREATE/ALTER PROCEDURE, FUNCTION, TRIGGER: the body runs to the end of the batch."""
        u = self.toks[i].u
        if u not in ("CREATE", "ALTER"):
            return False
        j = self._sig(i + 1)
        if self._word(j) == "OR":
            j = self._sig(self._sig(j + 1) + 1)
        return self._word(j) in BODY_OBJECTS

    def _cond_end(self, i):
        toks = self.toks
        depth = 0
        while i < len(toks):
            t = toks[i]
            if t.kind == LP:
                depth += 1
            elif t.kind == RP:
                depth -= 1
            elif depth == 0 and t.kind == WORD and t.u in START_KW and t.u != "WITH":
                return i
            elif depth == 0 and t.kind == SEMI:
                return i
            i += 1
        return i

    def _next_sig_tok(self, i):
        j = self._sig(i + 1)
        return self.toks[j] if j < len(self.toks) else None

    def _collect(self, start):
        """End (exclusive) of the simple statement starting at start, and where to go on."""
        toks = self.toks
        # after a WITH clause, the statement it introduces decides what follows
        state = {"ins_body": False, "set_seen": False, "first": toks[start].u}
        depth = 0
        case = 0
        prev = None
        i = start
        n = len(toks)
        while i < n:
            t = toks[i]
            if t.kind in (WS, COMMENT):
                i += 1
                continue
            if i != start and depth == 0 and case == 0:
                if t.kind == SEMI:
                    return i, i + 1
                if t.kind == WORD:
                    u = t.u
                    if u in ("ELSE", "END"):
                        return i, i
                    if u in START_KW and self._starts(u, prev, i, state["first"], state):
                        return i, i
            if t.kind == LP:
                depth += 1
            elif t.kind == RP:
                depth = max(0, depth - 1)
            elif t.kind == WORD:
                u = t.u
                if u == "CASE":
                    case += 1
                elif u == "END" and case:
                    case -= 1
                if depth == 0:
                    first = state["first"]
                    if first == "INSERT" and u in ("VALUES", "SELECT", "EXEC", "EXECUTE",
                                                   "DEFAULT"):
                        state["ins_body"] = True
                    elif first == "UPDATE" and u == "SET":
                        state["set_seen"] = True
                    elif first == "WITH" and i != start and u in (
                            "SELECT", "INSERT", "UPDATE", "DELETE", "MERGE"):
                        state["first"] = u
            prev = t
            i += 1
        return n, n

    def _starts(self, u, prev, i, first, state):
        if prev is not None:
            if prev.kind == DOT:
                return False
            if prev.kind == WORD and prev.u in NO_SPLIT_AFTER:
                return False
        if first in ("GRANT", "REVOKE", "DENY") and u in (
                "SELECT", "INSERT", "UPDATE", "DELETE", "EXEC", "EXECUTE", "ALTER", "CREATE"):
            return False
        if first == "MERGE" and u in ("INSERT", "UPDATE", "DELETE", "SET"):
            return False
        if u == "SELECT":
            if first == "INSERT" and not state["ins_body"]:
                return False
            if first == "WITH":
                return False
        elif u in ("INSERT", "UPDATE", "DELETE", "MERGE"):
            if first == "WITH":
                return False
        elif u in ("EXEC", "EXECUTE"):
            if first == "INSERT" and not state["ins_body"]:
                return False
        elif u == "SET":
            if first == "UPDATE" and not state["set_seen"]:
                return False
            if prev is not None and prev.u in ("DELETE", "UPDATE"):
                return False
            if first == "ALTER":
                return False
        elif u in ("DROP", "ALTER"):
            nxt = self._next_sig_tok(i)
            if nxt is not None and nxt.u in ("COLUMN", "CONSTRAINT"):
                return False
        elif u == "IF":
            if prev is not None and prev.u in OBJECT_WORDS:
                return False
        elif u == "WITH":
            return self._is_cte(i)
        elif u == "REPLACE":
            # a SQLite statement only at the start; elsewhere the function name
            nxt = self._next_sig_tok(i)
            return nxt is not None and nxt.u == "INTO"
        return True

    def _is_cte(self, i):
        j = self._sig(i + 1)
        if j >= len(self.toks):
            return False
        t = self.toks[j]
        if t.u == "RECURSIVE":
            return True
        if t.kind == WORD and t.u in WITH_NOT_CTE:
            return False
        if t.kind not in (WORD, QID):
            return False
        k = self._sig(j + 1)
        if k >= len(self.toks):
            return False
        after = self.toks[k]
        return after.kind == LP or after.u == "AS"


def parse(sql):
    return Parser(sql).parse()


# ---------------------------------------------------------------------------
# Translation to SQLite

TYPE_NAMES = {"int", "bigint", "smallint", "tinyint", "bit", "decimal", "numeric", "money",
              "smallmoney", "float", "real", "datetime", "datetime2", "smalldatetime", "date",
              "time", "datetimeoffset", "char", "varchar", "nchar", "nvarchar", "text", "ntext",
              "binary", "varbinary", "image", "uniqueidentifier", "xml", "sql_variant",
              "timestamp", "rowversion", "sysname", "integer"}
LENGTH_TYPES = {"char", "varchar", "nchar", "nvarchar", "binary", "varbinary"}
LENGTH_CHECK_PREFIX = "__len_"
INDEX_OPTIONS = {"PAD_INDEX", "FILLFACTOR", "IGNORE_DUP_KEY", "STATISTICS_NORECOMPUTE",
                 "ALLOW_ROW_LOCKS", "ALLOW_PAGE_LOCKS", "DATA_COMPRESSION", "SORT_IN_TEMPDB",
                 "DROP_EXISTING", "ONLINE", "OPTIMIZE_FOR_SEQUENTIAL_KEY", "MAXDOP",
                 "STATISTICS_INCREMENTAL", "RESUMABLE"}
TABLE_HINTS = {"NOLOCK", "READUNCOMMITTED", "UPDLOCK", "ROWLOCK", "HOLDLOCK", "TABLOCK",
               "TABLOCKX", "PAGLOCK", "READPAST", "XLOCK", "SERIALIZABLE", "READCOMMITTED",
               "REPEATABLEREAD", "NOWAIT", "INDEX", "FORCESEEK", "FORCESCAN"}
SYSTEM_DATABASES = {"master", "tempdb", "model", "msdb"}
DATE_PART_FUNCS = {"DATEADD", "DATEDIFF", "DATEPART", "DATENAME", "DATEDIFF_BIG", "DATETRUNC"}
FUNC_RENAMES = {"ISNULL": "ifnull", "SUBSTRING": "substr", "LEFT": "tsql_left",
                "RIGHT": "tsql_right", "CEILING": "ceil", "SCOPE_IDENTITY": "last_insert_rowid",
                "RAND": "tsql_rand", "LOG": "ln", "ATN2": "atan2",
                "SYSDATETIME": "getdate", "GETUTCDATE": "getutcdate"}
SELECT_LIST_END = {"FROM", "INTO", "WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT",
                   "INTERSECT", "LIMIT", "FOR", "OPTION", "WINDOW"}


class Translation:
    """Result of translating one statement."""

    __slots__ = ("sql", "view_sql", "names", "assign", "kind")

    def __init__(self):
        self.sql = ""
        self.view_sql = None     # the same SELECT with parameters as NULL, for type lookup
        self.names = None        # per select item: None (keep SQLite's name) or '' (unnamed)
        self.assign = None       # variable names of an assignment SELECT
        self.kind = ""


class Translator:
    """Rewrites one statement's tokens in place; deleted tokens keep their slot."""

    def __init__(self, toks, globals_fn, databases):
        self.w = [t.copy() for t in toks]
        self.after = {}  # token index -> text appended after that token's own text
        self.globals_fn = globals_fn
        self.databases = {d.lower() for d in databases} | SYSTEM_DATABASES

    # -- helpers over the working list
    def nsig(self, i):
        w = self.w
        i += 1
        while i < len(w) and w[i].kind in (WS, COMMENT, DEL):
            i += 1
        return i

    def psig(self, i):
        i -= 1
        while i >= 0 and self.w[i].kind in (WS, COMMENT, DEL):
            i -= 1
        return i

    def at(self, i):
        return self.w[i] if 0 <= i < len(self.w) else None

    def delete(self, i, j=None):
        """Delete tokens i..j inclusive (j defaults to i)."""
        if j is None:
            j = i
        for k in range(i, j + 1):
            self.w[k].kind = DEL
            self.w[k].text = ""

    def match_paren(self, i):
        """Index of the RP matching the LP at i."""
        depth = 0
        for k in range(i, len(self.w)):
            t = self.w[k]
            if t.kind == LP:
                depth += 1
            elif t.kind == RP:
                depth -= 1
                if depth == 0:
                    return k
        return len(self.w) - 1

    def append(self, i, text):
        self.after[i] = self.after.get(i, "") + text

    def text(self, view=False):
        out = []
        for i, t in enumerate(self.w):
            out.append("NULL" if view and t.kind == VAR else t.text)
            if i in self.after:
                out.append(self.after[i])
        return "".join(out).strip()

    def first_sig(self):
        return self.nsig(-1)

    def top_level(self, start=0):
        """Indexes of significant tokens at parenthesis depth 0 from start."""
        depth = 0
        out = []
        for k in range(start, len(self.w)):
            t = self.w[k]
            if t.kind in (WS, COMMENT, DEL):
                continue
            if t.kind == LP:
                if depth == 0:
                    out.append(k)
                depth += 1
            elif t.kind == RP:
                depth -= 1
                if depth == 0:
                    out.append(k)
            elif depth == 0:
                out.append(k)
        return out

    # -- passes
    def run(self):
        tr = Translation()
        f = self.first_sig()
        first = self.w[f].u if f < len(self.w) else ""
        tr.kind = first
        self.drop_qualifiers()
        if first in ("CREATE", "ALTER"):
            self.ddl()
        if first == "INSERT":
            j = self.nsig(f)
            if self.at(j) is not None and self.at(j).u != "INTO":
                self.append(f, " INTO")
        elif first == "DELETE":
            j = self.nsig(f)
            if self.at(j) is not None and self.at(j).u != "FROM":
                self.append(f, " FROM")
        elif first == "TRUNCATE":
            j = self.nsig(f)
            if self.at(j) is not None and self.at(j).u == "TABLE":
                self.w[f].text = "DELETE"
                self.w[j].text = "FROM"
        self.table_hints()
        sel = self.find_select()
        if sel is not None:
            tr.assign = self.select_list(sel, tr)
            self.top(sel)
        self.functions()
        self.concatenation()
        self.tokens()
        tr.sql = self.text()
        if first in ("SELECT", "WITH") and tr.assign is None:
            tr.view_sql = self.text(view=True)
        return tr

    def drop_qualifiers(self):
        """`db.dbo.t`, `db..t`, `dbo.t` and `[dbo].[t]` all name `t`; `[sys].[sqlite_master]`
        names the system table that sp_help lists."""
        for i, t in enumerate(self.w):
            if t.kind not in (WORD, QID):
                continue
            j = self.nsig(i)
            if self.at(j) is None or self.at(j).kind != DOT:
                continue
            p = self.at(self.psig(i))
            if p is not None and p.kind == DOT:
                continue  # not the first part of a dotted name
            name = name_value(t).lower()
            k = self.nsig(j)
            nt = self.at(k)
            if nt is None:
                continue
            if name in self.databases and nt.kind == DOT:
                self.delete(i, k)
            elif name in self.databases and nt.kind in (WORD, QID) and \
                    self.at(self.nsig(k)) is not None and self.at(self.nsig(k)).kind == DOT:
                self.delete(i, j)
                if name_value(nt).lower() == "dbo":
                    self.delete(k, self.nsig(k))
            elif name == "dbo" and nt.kind in (WORD, QID):
                self.delete(i, j)
            elif name == "sys" and nt.kind in (WORD, QID) and \
                    name_value(nt).lower().startswith("sqlite_"):
                # the system tables that sp_help lists with the owner sys
                self.delete(i, j)

    def table_hints(self):
        w = self.w
        for i, t in enumerate(w):
            if t.kind == WORD and t.u == "WITH":
                j = self.nsig(i)
                if self.at(j) is not None and self.at(j).kind == LP:
                    k = self.nsig(j)
                    if self.at(k) is not None and self.at(k).u in TABLE_HINTS:
                        self.delete(i, self.match_paren(j))
            elif t.kind == LP:
                k = self.nsig(i)
                if self.at(k) is not None and self.at(k).u in ("NOLOCK", "READUNCOMMITTED"):
                    p = self.psig(i)
                    if self.at(p) is not None and self.at(p).kind in (WORD, QID) and \
                            self.at(p).u not in ("WITH",):
                        self.delete(i, self.match_paren(i))

    def ddl(self):
        w = self.w
        f = self.first_sig()
        # CREATE TABLE #t -> a temporary table
        if w[f].u == "CREATE":
            s = self.nsig(f)
            if self.at(s) is not None and self.at(s).u == "TABLE":
                nm = self.at(self.nsig(s))
                if nm is not None and nm.kind == WORD and nm.text.startswith("#"):
                    w[s].text = "TEMP TABLE"
        i = 0
        while i < len(w):
            t = w[i]
            u = t.u
            if t.kind == WORD and u in ("ON", "TEXTIMAGE_ON", "FILESTREAM_ON"):
                j = self.nsig(i)
                nt = self.at(j)
                if nt is not None and nt.kind in (WORD, QID) and \
                        name_value(nt).upper() == "PRIMARY" and \
                        (nt.kind == QID or self.at(self.nsig(j)) is None or
                         self.at(self.nsig(j)).u != "KEY"):
                    self.delete(i, j)
            elif u in ("CLUSTERED", "NONCLUSTERED"):
                self.delete(i)
            elif u == "WITH":
                j = self.nsig(i)
                if self.at(j) is not None and self.at(j).kind == LP:
                    k = self.nsig(j)
                    if self.at(k) is not None and self.at(k).u in INDEX_OPTIONS:
                        self.delete(i, self.match_paren(j))
            elif u == "NOT":
                j = self.nsig(i)
                k = self.nsig(j)
                if self.at(j) is not None and self.at(j).u == "FOR" and \
                        self.at(k) is not None and self.at(k).u == "REPLICATION":
                    self.delete(i, k)
            elif u == "COLLATE":
                j = self.nsig(i)
                nt = self.at(j)
                if nt is not None:
                    cname = name_value(nt).upper()
                    if cname in ("BINARY", "NOCASE", "RTRIM"):
                        pass
                    elif "_CI" in cname:
                        nt.kind = WORD
                        nt.text = "NOCASE"
                    else:
                        self.delete(i, j)
            elif t.kind == QID and t.value.lower() in TYPE_NAMES:
                p = self.at(self.psig(i))
                if p is not None and p.kind in (WORD, QID) and p.u not in ("TABLE", "ON"):
                    t.kind = WORD
                    t.text = t.value
            i += 1
        # type spellings: x(max), "type (n)"
        for i, t in enumerate(w):
            if t.kind == WORD and t.text.lower() in TYPE_NAMES:
                j = self.nsig(i)
                if self.at(j) is not None and self.at(j).kind == LP:
                    k = self.nsig(j)
                    if self.at(k) is not None and self.at(k).u == "MAX":
                        low = t.text.lower()
                        t.text = "blob" if "binary" in low else "text"
                        self.delete(j, self.match_paren(j))
                    else:
                        for m in range(i + 1, j):
                            if w[m].kind == WS:
                                self.delete(m)
        self.identity()
        self.length_checks()

    def length_checks(self):
        """Declared lengths of CREATE TABLE columns are enforced like the server does: a
        longer value fails the statement (SQLite itself would keep it)."""
        w = self.w
        f = self.first_sig()
        if w[f].u != "CREATE" or self.at(self.nsig(f)) is None or \
                self.at(self.nsig(f)).u not in ("TABLE", "TEMP"):
            return
        lp = next((k for k in range(f, len(w)) if w[k].kind == LP), None)
        if lp is None:
            return
        close = self.match_paren(lp)
        depth = 0
        part = []
        parts = []
        for k in range(lp + 1, close):
            t = w[k]
            if t.kind == LP:
                depth += 1
            elif t.kind == RP:
                depth -= 1
            if t.kind == COMMA and depth == 0:
                parts.append(part)
                part = []
            elif t.kind not in (WS, COMMENT, DEL):
                part.append(k)
        parts.append(part)
        for part in parts:
            if len(part) < 5 or w[part[0]].kind not in (WORD, QID) or w[part[0]].u in (
                    "CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK", "INDEX", "KEY"):
                continue
            ty, lp2, num, rp2 = (w[k] for k in part[1:5])
            if ty.kind == WORD and ty.text.lower() in LENGTH_TYPES and lp2.kind == LP and \
                    num.kind == NUM and num.text.isdigit() and rp2.kind == RP:
                col = name_value(w[part[0]])
                self.append(part[-1], ' CONSTRAINT %s CHECK (length(%s) <= %s)' % (
                    quote_ident(LENGTH_CHECK_PREFIX + col), quote_ident(col), num.text))

    def identity(self):
        """`int IDENTITY(1,1)` becomes SQLite's auto-increment rowid column."""
        w = self.w
        for i, t in enumerate(w):
            if t.u != "IDENTITY":
                continue
            j = self.nsig(i)
            end = i
            if self.at(j) is not None and self.at(j).kind == LP:
                end = self.match_paren(j)
            # the column: walk back to the start of this column definition
            k = self.psig(i)
            depth = 0
            col_start = None
            type_idx = None
            while k >= 0:
                tk = w[k]
                if tk.kind == RP:
                    depth += 1
                elif tk.kind == LP:
                    if depth == 0:
                        col_start = self.nsig(k)
                        break
                    depth -= 1
                elif tk.kind == COMMA and depth == 0:
                    col_start = self.nsig(k)
                    break
                k = self.psig(k)
            if col_start is None:
                continue
            type_idx = self.nsig(col_start)
            # does this column already say PRIMARY KEY?
            has_pk = False
            m = self.nsig(end)
            depth = 0
            while m < len(w):
                tm = w[m]
                if tm.kind == LP:
                    depth += 1
                elif tm.kind == RP:
                    if depth == 0:
                        break
                    depth -= 1
                elif tm.kind == COMMA and depth == 0:
                    break
                elif tm.u == "PRIMARY":
                    has_pk = True
                m = self.nsig(m)
            tt = self.at(type_idx)
            if tt is not None and tt.kind == WORD and "int" in tt.text.lower():
                tt.text = "INTEGER"
                n = self.nsig(type_idx)
                if self.at(n) is not None and self.at(n).kind == LP and n < i:
                    self.delete(n, self.match_paren(n))
            if has_pk:
                self.delete(i, end)
            else:
                colname = name_value(w[col_start]).lower()
                self.drop_table_pk(colname)
                self.delete(i, end)
                if not any(x.kind == WORD and x.u == "PRIMARY" for x in w):
                    w[i].kind = WORD
                    w[i].text = "PRIMARY KEY AUTOINCREMENT"

    def drop_table_pk(self, colname):
        """Remove a table-level PRIMARY KEY constraint naming only colname."""
        w = self.w
        for i, t in enumerate(w):
            if t.u != "PRIMARY":
                continue
            j = self.nsig(i)
            if self.at(j) is None or self.at(j).u != "KEY":
                continue
            k = self.nsig(j)
            if self.at(k) is None or self.at(k).kind != LP:
                continue
            close = self.match_paren(k)
            inner = [x for x in significant(w[k + 1:close]) if x.u not in ("ASC", "DESC")]
            if len(inner) != 1 or name_value(inner[0]).lower() != colname:
                continue
            start = i
            p = self.psig(i)
            if self.at(p) is not None and self.at(p).kind in (WORD, QID):
                pp = self.psig(p)
                if self.at(pp) is not None and self.at(pp).u == "CONSTRAINT":
                    start = pp
            elif self.at(p) is not None and self.at(p).u == "CONSTRAINT":
                start = p
            c = self.psig(start)
            if self.at(c) is not None and self.at(c).kind == COMMA:
                start = c
            self.delete(start, close)
            return

    def find_select(self):
        """Index of the first top-level SELECT of the statement."""
        for k in self.top_level():
            if self.w[k].u == "SELECT":
                return k
        return None

    def select_items(self, sel):
        """Token index ranges (first, last) of the select list items after SELECT at sel."""
        w = self.w
        i = self.nsig(sel)
        while self.at(i) is not None and self.at(i).u in ("DISTINCT", "ALL"):
            i = self.nsig(i)
        if self.at(i) is not None and self.at(i).u == "TOP":
            j = self.nsig(i)
            if self.at(j) is not None and self.at(j).kind == LP:
                j = self.match_paren(j)
            i = self.nsig(j)
            while self.at(i) is not None and self.at(i).u in ("PERCENT", "WITH", "TIES"):
                i = self.nsig(i)
        items = []
        start = i
        depth = 0
        last = None
        while i < len(w):
            t = w[i]
            if t.kind == LP:
                depth += 1
            elif t.kind == RP:
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and (t.kind == SEMI or (t.kind == WORD and t.u in SELECT_LIST_END)):
                break
            elif depth == 0 and t.kind == COMMA:
                if last is not None:
                    items.append((start, last))
                start = self.nsig(i)
                last = None
                i = start
                continue
            last = i
            i = self.nsig(i)
        if last is not None:
            items.append((start, last))
        return items

    def select_list(self, sel, tr):
        """Alias forms `name = expr`, assignment `@v = expr`, and which items are unnamed."""
        w = self.w
        items = self.select_items(sel)
        if not items:
            return None
        names = []
        assign = []
        for first, last in items:
            t = w[first]
            eq = self.nsig(first)
            teq = self.at(eq)
            if t.kind == VAR and not t.text.startswith("@@") and teq is not None and \
                    teq.kind == OP and teq.text == "=":
                assign.append(t.text[1:].lower())
                self.delete(first)
                self.delete(eq)
                names.append(None)
                continue
            if t.kind in (WORD, QID, STR) and teq is not None and teq.kind == OP and \
                    teq.text == "=" and eq < last:
                alias = t.value if t.kind in (QID, STR) else t.text
                self.delete(first)
                self.delete(eq)
                self.append(last, " AS " + quote_ident(alias))
                names.append(None)
                continue
            names.append(self.item_name_kind(first, last))
        if any(k == "*" for k in names):
            tr.names = None
        else:
            tr.names = names
        if assign:
            if len(assign) != len(items):
                raise SqlError(141, 15, "A SELECT statement that assigns a value to a variable "
                               "must not be combined with data-retrieval operations.", abort=True)
            return assign
        return None

    def item_name_kind(self, first, last):
        """None when the item is named (alias or column), '' when unnamed, '*' for stars."""
        w = self.w
        toks = [w[k] for k in range(first, last + 1) if w[k].kind not in (WS, COMMENT, DEL)]
        lt = toks[-1]
        if lt.kind == OP and lt.text == "*":
            return "*"
        if len(toks) == 1:
            if lt.kind == QID or (lt.kind == WORD and lt.u not in ("NULL", "CURRENT_TIMESTAMP",
                                                                   "CURRENT_DATE",
                                                                   "CURRENT_TIME")):
                return None
            return ""
        if lt.kind not in (WORD, QID, STR) or lt.u == "END":
            return ""
        before = toks[-2]
        if before.kind == DOT:
            return None if all(t.kind in (WORD, QID, DOT) for t in toks) else ""
        if before.u == "AS" or before.kind in (RP, WORD, QID, NUM, STR, VAR, HEX):
            return None
        return ""

    def top(self, sel):
        """SELECT TOP n ... becomes ... LIMIT n."""
        i = self.nsig(sel)
        while self.at(i) is not None and self.at(i).u in ("DISTINCT", "ALL"):
            i = self.nsig(i)
        t = self.at(i)
        if t is None or t.u != "TOP":
            return
        j = self.nsig(i)
        if self.at(j) is None:
            return
        if self.at(j).kind == LP:
            end = self.match_paren(j)
            expr = "".join(x.text for x in self.w[j + 1:end]).strip()
        else:
            end = j
            expr = self.at(j).text
        after = self.at(self.nsig(end))
        if after is not None and after.u in ("PERCENT", "WITH"):
            return
        for k in self.top_level(sel + 1):
            if self.w[k].u in ("LIMIT", "UNION", "EXCEPT", "INTERSECT"):
                return
        if any(self.w[k].kind == VAR for k in range(j, end + 1)):
            expr = "".join("@" + x.text[1:].lower() if x.kind == VAR else x.text
                           for x in self.w[j:end + 1])
            if self.at(j).kind == LP:
                expr = expr.strip()[1:-1]
        self.delete(i, end)
        last = self.psig(len(self.w))
        while last >= 0 and self.w[last].kind == SEMI:
            self.delete(last)
            last = self.psig(last)
        if last >= 0:
            self.append(last, " LIMIT " + expr)

    def functions(self):
        w = self.w
        for i, t in enumerate(w):
            if t.kind != WORD:
                continue
            j = self.nsig(i)
            nt = self.at(j)
            if nt is None or nt.kind != LP:
                continue
            p = self.at(self.psig(i))
            if p is not None and p.kind == DOT:
                continue
            u = t.u
            if u in FUNC_RENAMES:
                t.text = FUNC_RENAMES[u]
            elif u == "IDENT_CURRENT":
                t.text = "last_insert_rowid"
                self.delete(j + 1, self.match_paren(j) - 1)
            elif u in DATE_PART_FUNCS:
                k = self.nsig(j)
                if self.at(k) is not None and self.at(k).kind == WORD:
                    self.at(k).kind = STR
                    self.at(k).text = quote_str(self.at(k).text.lower())
                t.text = "tsql_" + u.lower()
            elif u == "CONVERT":
                self.convert(i, j)

    def convert(self, i, j):
        """CONVERT(type, expr[, style]) -> CAST(expr AS type)."""
        w = self.w
        close = self.match_paren(j)
        depth = 0
        commas = []
        for k in range(j + 1, close):
            t = w[k]
            if t.kind == LP:
                depth += 1
            elif t.kind == RP:
                depth -= 1
            elif t.kind == COMMA and depth == 0:
                commas.append(k)
        if not commas:
            return
        type_toks = w[j + 1:commas[0]]
        type_text = "".join(x.text for x in type_toks).strip()
        low = type_text.lower().replace(" ", "")
        if low.endswith("(max)"):
            type_text = "blob" if "binary" in low else "text"
        self.delete(j + 1, commas[0])
        if len(commas) > 1:
            self.delete(commas[1], close - 1)
        w[i].text = "CAST"
        w[close].text = " AS " + type_text + ")"

    def concatenation(self):
        """`+` next to a string literal joins strings, as the server does."""
        for i, t in enumerate(self.w):
            if t.kind == OP and t.text == "+":
                before = self.at(self.psig(i))
                after = self.at(self.nsig(i))
                if (before is not None and before.kind == STR) or \
                        (after is not None and after.kind == STR):
                    t.text = "||"

    def tokens(self):
        for t in self.w:
            k = t.kind
            if k == QID:
                t.text = quote_ident(t.value)
            elif k == STR:
                if t.text[:1] in "Nn":
                    t.text = t.text[1:]
            elif k == HEX:
                digits = t.text[2:]
                if len(digits) % 2:
                    digits = "0" + digits
                t.text = "X'" + digits + "'"
            elif k == WORD and t.text.startswith("#"):
                t.text = quote_ident(t.text)
            elif k == VAR:
                if t.text.startswith("@@"):
                    t.text = self.globals_fn(t.text[2:].upper())
                else:
                    t.text = "@" + t.text[1:].lower()


def translate(toks, globals_fn, databases):
    return Translator(toks, globals_fn, databases).run()


def translate_expr(toks, globals_fn, databases):
    """An expression (IF condition, SET value, procedure argument) in SQLite's dialect."""
    tr = Translator(toks, globals_fn, databases)
    tr.drop_qualifiers()
    tr.functions()
    tr.concatenation()
    tr.tokens()
    return tr.text()


def split_top_commas(toks):
    """Split significant and insignificant tokens at top-level commas."""
    parts = [[]]
    depth = 0
    for t in toks:
        if t.kind == LP:
            depth += 1
        elif t.kind == RP:
            depth -= 1
        if t.kind == COMMA and depth == 0:
            parts.append([])
            continue
        parts[-1].append(t)
    return [p for p in parts if significant(p)] if any(significant(p) for p in parts) else []


def object_name(toks):
    """Name of a possibly qualified object reference (last part), brackets removed."""
    names = [name_value(t) for t in toks if t.kind in (WORD, QID, STR)]
    return names[-1] if names else ""
