"""Choosing the wire type of each result column from SQLite's declared types and data."""

import re

from tdsproto import MAX_NVARCHAR_BYTES, Column


def decl_category(decl):
    """SQLite-style affinity of a declared type, with binary kept apart from text."""
    if not decl:
        return None
    d = decl.upper()
    if "INT" in d:
        return "int"
    if "CHAR" in d or "CLOB" in d or "TEXT" in d or "XML" in d:
        return "text"
    if "BLOB" in d or "BINARY" in d or "IMAGE" in d:
        return "binary"
    if "REAL" in d or "FLOA" in d or "DOUB" in d:
        return "float"
    if "DEC" in d or "NUM" in d or "MONEY" in d:
        return "decimal"
    if "BIT" in d:
        return "int"
    return "other"  # dates, uniqueidentifier, anything else: decided by the values


def _values_kind(values):
    kinds = set()
    for v in values:
        if isinstance(v, bool) or isinstance(v, int):
            kinds.add("int")
        elif isinstance(v, float):
            kinds.add("float")
        elif isinstance(v, (bytes, bytearray, memoryview)):
            kinds.add("binary")
        else:
            kinds.add("text")
    if not kinds:
        return None
    if kinds == {"int"}:
        return "int"
    if kinds <= {"int", "float"}:
        return "float"
    if kinds == {"binary"}:
        return "binary"
    return "text"


def column_kind(decl, values):
    """Wire kind for one column, given its declared type (or None) and the non-null values
    seen ahead. A value that would not fit the declared kind turns the column into text."""
    cat = decl_category(decl)
    seen = _values_kind(values)
    if cat == "int":
        if seen in (None, "int"):
            return "int"
        return "float" if seen == "float" else "text"
    if cat == "float":
        return "float" if seen in (None, "int", "float") else "text"
    if cat == "text":
        return "text"
    if cat == "binary":
        return "binary" if seen in (None, "binary") else "text"
    if cat == "decimal":
        if seen is None:
            return "float"
        return seen if seen in ("int", "float") else "text"
    return seen or "text"


_SIZE_RE = re.compile(r"\(\s*(\d+)")


def text_size(decl, values):
    """Maximum byte length of a text column: the declared length when there is one (grown
    to fit the values seen ahead), else the largest the wire type allows."""
    m = _SIZE_RE.search(decl or "")
    if not m or "MAX" in (decl or "").upper():
        return MAX_NVARCHAR_BYTES
    chars = int(m.group(1))
    for v in values:
        if isinstance(v, str):
            chars = max(chars, len(v.encode("utf-16-le")) // 2)
        else:
            chars = max(chars, len(str(v)))
    return max(2, min(chars * 2, MAX_NVARCHAR_BYTES))


def choose_columns(names, decls, rows):
    cols = []
    for i, name in enumerate(names):
        decl = decls[i] if decls and i < len(decls) else None
        values = [r[i] for r in rows if r[i] is not None]
        kind = column_kind(decl, values)
        cols.append(Column(name, kind, text_size(decl, values) if kind == "text" else None))
    return cols
