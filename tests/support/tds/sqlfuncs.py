"""Server built-in functions registered on each SQLite connection.

`sleep_ms(n)` makes statements slow on purpose: it sleeps in small steps and gives up
as soon as the connection receives an attention, so cancel and time-out paths can be
exercised against a statement that is really running.
"""

import datetime
import random
import uuid


def _now_text(utc=False):
    now = datetime.datetime.utcnow() if utc else datetime.datetime.now()
    return now.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (now.microsecond // 1000)


def _parse_dt(value):
    if value is None:
        return None
    if isinstance(value, (int, float)):
        return datetime.datetime(1900, 1, 1) + datetime.timedelta(days=value)
    text = str(value).strip().replace("T", " ")
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d",
                "%Y%m%d", "%H:%M:%S", "%m/%d/%Y", "%m/%d/%Y %H:%M:%S"):
        try:
            return datetime.datetime.strptime(text, fmt)
        except ValueError:
            pass
    raise ValueError("Conversion failed when converting date and/or time from character "
                     "string.")


def _fmt_dt(dt):
    return dt.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (dt.microsecond // 1000)


_PARTS = {
    "year": "year", "yy": "year", "yyyy": "year", "quarter": "quarter", "qq": "quarter",
    "q": "quarter", "month": "month", "mm": "month", "m": "month", "dayofyear": "dayofyear",
    "dy": "dayofyear", "y": "dayofyear", "day": "day", "dd": "day", "d": "day",
    "week": "week", "wk": "week", "ww": "week", "weekday": "weekday", "dw": "weekday",
    "hour": "hour", "hh": "hour", "minute": "minute", "mi": "minute", "n": "minute",
    "second": "second", "ss": "second", "s": "second", "millisecond": "millisecond",
    "ms": "millisecond",
}


def _add_months(dt, months):
    y, m = divmod(dt.month - 1 + months, 12)
    year = dt.year + y
    month = m + 1
    last = [31, 29 if year % 4 == 0 and (year % 100 or year % 400 == 0) else 28, 31, 30, 31,
            30, 31, 31, 30, 31, 30, 31][month - 1]
    return dt.replace(year=year, month=month, day=min(dt.day, last))


def dateadd(part, n, value):
    dt = _parse_dt(value)
    if dt is None or n is None:
        return None
    p = _PARTS.get(str(part).lower())
    n = int(n)
    if p == "year":
        dt = _add_months(dt, 12 * n)
    elif p == "quarter":
        dt = _add_months(dt, 3 * n)
    elif p == "month":
        dt = _add_months(dt, n)
    elif p in ("day", "dayofyear", "weekday"):
        dt += datetime.timedelta(days=n)
    elif p == "week":
        dt += datetime.timedelta(weeks=n)
    elif p == "hour":
        dt += datetime.timedelta(hours=n)
    elif p == "minute":
        dt += datetime.timedelta(minutes=n)
    elif p == "second":
        dt += datetime.timedelta(seconds=n)
    elif p == "millisecond":
        dt += datetime.timedelta(milliseconds=n)
    else:
        raise ValueError("dateadd: unknown date part %s" % part)
    return _fmt_dt(dt)


def datediff(part, a, b):
    da, db = _parse_dt(a), _parse_dt(b)
    if da is None or db is None:
        return None
    p = _PARTS.get(str(part).lower())
    if p == "year":
        return db.year - da.year
    if p == "quarter":
        return (db.year - da.year) * 4 + (db.month - 1) // 3 - (da.month - 1) // 3
    if p == "month":
        return (db.year - da.year) * 12 + db.month - da.month
    if p in ("day", "dayofyear", "weekday"):
        return (db.date() - da.date()).days
    if p == "week":
        return ((db.date() - da.date()).days + (da.isoweekday() % 7) - (db.isoweekday() % 7)) // 7
    base = datetime.datetime(1900, 1, 1)
    if p == "hour":
        return int((db - base).total_seconds() // 3600 - (da - base).total_seconds() // 3600)
    if p == "minute":
        return int((db - base).total_seconds() // 60 - (da - base).total_seconds() // 60)
    if p == "second":
        return int((db - base).total_seconds() // 1 - (da - base).total_seconds() // 1)
    if p == "millisecond":
        return int(round((db - da).total_seconds() * 1000))
    raise ValueError("datediff: unknown date part %s" % part)


def datepart(part, value):
    dt = _parse_dt(value)
    if dt is None:
        return None
    p = _PARTS.get(str(part).lower())
    return {
        "year": dt.year, "quarter": (dt.month - 1) // 3 + 1, "month": dt.month,
        "dayofyear": dt.timetuple().tm_yday, "day": dt.day,
        "week": int(dt.strftime("%U")) + 1, "weekday": dt.isoweekday() % 7 + 1,
        "hour": dt.hour, "minute": dt.minute, "second": dt.second,
        "millisecond": dt.microsecond // 1000,
    }.get(p)


def datename(part, value):
    dt = _parse_dt(value)
    if dt is None:
        return None
    p = _PARTS.get(str(part).lower())
    if p == "month":
        return dt.strftime("%B")
    if p == "weekday":
        return dt.strftime("%A")
    v = datepart(part, value)
    return None if v is None else str(v)


def _text(v):
    if v is None:
        return None
    if isinstance(v, bytes):
        return v.decode("utf-8", "replace")
    return str(v)


def register(conn, session):
    def sleep_ms(n):
        session.sleep((n or 0) / 1000.0)
        return n

    def object_id(name, _type=None):
        if name is None:
            return None
        base = str(name).split(".")[-1].strip("[]\"")
        row = conn.execute("SELECT rowid FROM sqlite_master WHERE lower(name) = lower(?) "
                           "AND type IN ('table', 'view', 'trigger', 'index')",
                           (base,)).fetchone()
        if row:
            return row[0]
        row = conn.execute("SELECT rowid FROM __procedures WHERE lower(name) = lower(?)",
                           (base,)).fetchone()
        return 1000000 + row[0] if row else None

    def charindex(needle, haystack, start=1):
        if needle is None or haystack is None:
            return None
        start = max(int(start or 1), 1)
        return str(haystack).lower().find(str(needle).lower(), start - 1) + 1

    def left(s, n):
        s = _text(s)
        return None if s is None or n is None else s[:max(int(n), 0)]

    def right(s, n):
        s = _text(s)
        if s is None or n is None:
            return None
        n = max(int(n), 0)
        return s[-n:] if n else ""

    def len_(s):
        s = _text(s)
        return None if s is None else len(s.rstrip(" "))

    def datalength(v):
        if v is None:
            return None
        if isinstance(v, bytes):
            return len(v)
        if isinstance(v, str):
            return len(v.encode("utf-16-le"))
        return 8

    def replicate(s, n):
        s = _text(s)
        return None if s is None or n is None else s * max(int(n), 0)

    def space(n):
        return None if n is None else " " * max(int(n), 0)

    def rand(_seed=None):
        return random.random()

    def error_message():
        return session.caught.message if session.caught else None

    def error_number():
        return session.caught.number if session.caught else None

    funcs = [
        ("sleep_ms", 1, sleep_ms),
        ("getdate", 0, lambda: _now_text()),
        ("getutcdate", 0, lambda: _now_text(True)),
        ("newid", 0, lambda: str(uuid.uuid4()).upper()),
        ("db_name", 0, lambda: session.database),
        ("db_name", 1, lambda _i: session.database),
        ("user_name", 0, lambda: "dbo"),
        ("user_name", 1, lambda _i: "dbo"),
        ("suser_sname", 0, lambda: session.user),
        ("suser_name", 0, lambda: session.user),
        ("host_name", 0, lambda: session.host),
        ("app_name", 0, lambda: session.app),
        ("object_id", 1, object_id),
        ("object_id", 2, object_id),
        ("charindex", 2, charindex),
        ("charindex", 3, charindex),
        ("tsql_left", 2, left),
        ("tsql_right", 2, right),
        ("len", 1, len_),
        ("datalength", 1, datalength),
        ("replicate", 2, replicate),
        ("space", 1, space),
        ("tsql_rand", 0, rand),
        ("tsql_rand", 1, rand),
        ("tsql_dateadd", 3, dateadd),
        ("tsql_datediff", 3, datediff),
        ("tsql_datediff_big", 3, datediff),
        ("tsql_datepart", 2, datepart),
        ("tsql_datename", 2, datename),
        ("error_message", 0, error_message),
        ("error_number", 0, error_number),
    ]
    for name, nargs, fn in funcs:
        conn.create_function(name, nargs, fn)
