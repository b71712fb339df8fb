"""Packet framing, token encoding and RPC parameter decoding.

Everything here is about bytes on the wire; nothing knows about SQL.
"""

import datetime
import decimal
import socket
import struct
import uuid

# Packet types
PKT_SQL_BATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_TRANSACTION = 0x0E
PKT_LOGIN7 = 0x10
PKT_PRELOGIN = 0x12

STATUS_EOM = 0x01
STATUS_IGNORE = 0x02

# DONE status bits
DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

TOKEN_DONE = 0xFD
TOKEN_DONEPROC = 0xFE
TOKEN_DONEINPROC = 0xFF

# CurCmd values the server reports in DONE tokens
CMD_SELECT = 0xC1
CMD_INSERT = 0xC3
CMD_DELETE = 0xC4
CMD_UPDATE = 0xC5

COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # Latin1_General, CP1252, CI AS

TDS71 = 0x71000001
TDS72 = 0x72090002
TDS73 = 0x730B0003
TDS74 = 0x74000004

HEADER = struct.Struct(">BBHHBB")

MAX_NVARCHAR_BYTES = 8000
MAX_VARBINARY_BYTES = 8000


class ProtocolError(Exception):
    """The client sent bytes this server cannot make sense of."""


class Message:
    __slots__ = ("type", "payload", "ignored")

    def __init__(self, ptype, payload, ignored=False):
        self.type = ptype
        self.payload = payload
        self.ignored = ignored


def read_exact(sock, n):
    chunks = []
    while n:
        data = sock.recv(n)
        if not data:
            return None
        chunks.append(data)
        n -= len(data)
    return b"".join(chunks)


def read_message(sock):
    """Read packets until the end-of-message bit; None when the peer closed."""
    parts = []
    ptype = None
    while True:
        head = read_exact(sock, 8)
        if head is None:
            return None
        t, status, length, _spid, _pid, _win = HEADER.unpack(head)
        if length < 8:
            raise ProtocolError("packet length %d" % length)
        body = read_exact(sock, length - 8) if length > 8 else b""
        if body is None:
            return None
        if t == PKT_ATTENTION:
            # Attention may arrive on its own at any time; it never carries data.
            return Message(PKT_ATTENTION, b"")
        if ptype is None:
            ptype = t
        parts.append(body)
        if status & STATUS_EOM:
            return Message(ptype, b"".join(parts), bool(status & STATUS_IGNORE))


# ---------------------------------------------------------------------------
# Small encoders

def ucs2(s):
    return s.encode("utf-16-le", "surrogatepass")


def b_varchar(s):
    data = ucs2(s)
    if len(data) > 510:
        data = data[:510]
    return bytes([len(data) // 2]) + data


def us_varchar(s):
    data = ucs2(s)
    if len(data) > 0xFFFF * 2:
        data = data[:0xFFFF * 2]
    return struct.pack("<H", len(data) // 2) + data


def truncate_utf16(data, limit):
    """Cut UTF-16LE bytes to at most limit bytes without splitting a surrogate pair."""
    if len(data) <= limit:
        return data
    cut = limit - (limit % 2)
    if cut >= 2:
        unit = data[cut - 2] | (data[cut - 1] << 8)
        if 0xD800 <= unit <= 0xDBFF:
            cut -= 2
    return data[:cut]


# ---------------------------------------------------------------------------
# Result columns

class Column:
    """A result column: kind is 'int', 'float', 'bit', 'text' or 'binary'."""

    __slots__ = ("name", "kind", "size", "encoder")

    def __init__(self, name, kind, size=None):
        self.name = name
        self.kind = kind
        if size is None:
            size = {"int": 8, "float": 8, "bit": 1, "text": MAX_NVARCHAR_BYTES,
                    "binary": MAX_VARBINARY_BYTES}[kind]
        self.size = size
        self.encoder = _ENCODERS[kind](size)

    def type_info(self):
        if self.kind == "int":
            return bytes([0x26, self.size])
        if self.kind == "float":
            return bytes([0x6D, self.size])
        if self.kind == "bit":
            return bytes([0x68, 1])
        if self.kind == "text":
            return b"\xE7" + struct.pack("<H", self.size) + COLLATION
        return b"\xA5" + struct.pack("<H", self.size)

    def __repr__(self):
        return "Column(%r, %r, %r)" % (self.name, self.kind, self.size)


_INT_PACK = {1: struct.Struct("<B"), 2: struct.Struct("<h"), 4: struct.Struct("<i"),
             8: struct.Struct("<q")}
_INT_RANGE = {1: (0, 255), 2: (-2 ** 15, 2 ** 15 - 1), 4: (-2 ** 31, 2 ** 31 - 1),
              8: (-2 ** 63, 2 ** 63 - 1)}
_DOUBLE = struct.Struct("<d")
_FLOAT = struct.Struct("<f")
_USHORT = struct.Struct("<H")


def value_as_text(v):
    if isinstance(v, str):
        return v
    if isinstance(v, (bytes, bytearray, memoryview)):
        return "0x" + bytes(v).hex().upper()
    if isinstance(v, float):
        if v.is_integer() and abs(v) < 1e15:
            return str(int(v))
        return repr(v)
    return str(v)


def _as_int(v):
    if isinstance(v, bool):
        return int(v)
    if isinstance(v, int):
        return v
    if isinstance(v, float):
        return int(v) if v == v and abs(v) < 9.2e18 else None
    if isinstance(v, str):
        try:
            return int(v.strip())
        except ValueError:
            try:
                f = float(v)
            except ValueError:
                return None
            return int(f) if f == f and abs(f) < 9.2e18 else None
    return None


def _as_float(v):
    if isinstance(v, (int, float)):
        return float(v)
    if isinstance(v, str):
        try:
            return float(v)
        except ValueError:
            return None
    return None


def _enc_text(size):
    pack = _USHORT.pack

    def enc(v):
        if v is None:
            return b"\xFF\xFF"
        data = truncate_utf16(ucs2(v if isinstance(v, str) else value_as_text(v)), size)
        return pack(len(data)) + data
    return enc


def _enc_int(size):
    pack = _INT_PACK[size].pack
    lo, hi = _INT_RANGE[size]
    prefix = bytes([size])

    def enc(v):
        if v is None:
            return b"\x00"
        if type(v) is not int:
            v = _as_int(v)
            if v is None:
                return b"\x00"
        if not lo <= v <= hi:
            return b"\x00"
        return prefix + pack(v)
    return enc


def _enc_float(size):
    packer = _FLOAT if size == 4 else _DOUBLE
    prefix = bytes([size])

    def enc(v):
        if v is None:
            return b"\x00"
        f = _as_float(v)
        if f is None:
            return b"\x00"
        return prefix + packer.pack(f)
    return enc


def _enc_bit(_size):
    def enc(v):
        n = None if v is None else _as_int(v)
        if n is None:
            return b"\x00"
        return b"\x01\x01" if n else b"\x01\x00"
    return enc


def _enc_binary(size):
    pack = _USHORT.pack

    def enc(v):
        if v is None:
            return b"\xFF\xFF"
        if isinstance(v, str):
            data = v.encode("utf-8")
        elif isinstance(v, (bytes, bytearray, memoryview)):
            data = bytes(v)
        else:
            data = str(v).encode("ascii")
        data = data[:size]
        return pack(len(data)) + data
    return enc


_ENCODERS = {"text": _enc_text, "int": _enc_int, "float": _enc_float, "bit": _enc_bit,
             "binary": _enc_binary}


def encode_value(col, v):
    """ROW bytes of one value. A value that does not fit a numeric column is sent as
    NULL; result columns are chosen so that this does not happen for data seen ahead."""
    return col.encoder(v)


# ---------------------------------------------------------------------------
# Reply writer

class Cancelled(Exception):
    """The client sent an attention; the running request stops."""


class ReplyWriter:
    """Builds a reply message token by token and sends it in packets of the negotiated
    size as it grows, so large results are streamed rather than built in memory.

    DONE-type tokens are held back until the next token (or the end) is known, so the
    MORE bit is set on every one but the last."""

    def __init__(self, sock, spid=0, packet_size=4096, version=TDS74):
        self.sock = sock
        self.spid = spid
        self.packet_size = packet_size
        self.version = version
        self.buf = bytearray()
        self.packet_id = 1
        self.pending = None  # (token, status, curcmd, count)
        self.in_message = False
        self.last_was_done = False

    @property
    def tds72(self):
        return self.version >= TDS72

    # -- raw output
    def _send_packets(self, final):
        limit = self.packet_size - 8
        while len(self.buf) > limit:
            self._send_one(bytes(self.buf[:limit]), False)
            del self.buf[:limit]
        if final:
            self._send_one(bytes(self.buf), True)
            self.buf = bytearray()

    def _send_one(self, chunk, last):
        head = HEADER.pack(PKT_REPLY, STATUS_EOM if last else 0, len(chunk) + 8,
                           self.spid, self.packet_id, 0)
        self.packet_id = (self.packet_id + 1) & 0xFF
        self.sock.sendall(head + chunk)

    def _raw(self, data):
        self.buf += data
        self.in_message = True
        if len(self.buf) > self.packet_size - 8:
            self._send_packets(False)

    def _flush_pending(self, more):
        if self.pending is not None:
            token, status, curcmd, count = self.pending
            self.pending = None
            if more:
                status |= DONE_MORE
            self._raw(self._done_bytes(token, status, curcmd, count))

    def put(self, data):
        self._flush_pending(True)
        self._raw(data)
        self.last_was_done = False

    def end(self):
        """Finish the reply message (end-of-message bit on the last packet)."""
        if self.pending is not None:
            self._flush_pending(False)
        elif not self.last_was_done or not self.in_message:
            self._raw(self._done_bytes(TOKEN_DONE, DONE_FINAL, 0, 0))
        self._send_packets(True)
        self.in_message = False
        self.last_was_done = False

    # -- DONE family
    def _done_bytes(self, token, status, curcmd, count):
        if self.tds72:
            return struct.pack("<BHHQ", token, status, curcmd, max(count, 0))
        return struct.pack("<BHHI", token, status, curcmd, max(count, 0) & 0xFFFFFFFF)

    def done(self, status=0, curcmd=0, count=0, token=TOKEN_DONE):
        self._flush_pending(True)
        self.pending = (token, status, curcmd, count)
        self.last_was_done = True

    def done_in_proc(self, status=0, curcmd=0, count=0):
        self.done(status, curcmd, count, TOKEN_DONEINPROC)

    def done_proc(self, status=0, curcmd=0, count=0):
        self.done(status, curcmd, count, TOKEN_DONEPROC)

    def attention_ack(self):
        """End the reply with the one final DONE that acknowledges an attention."""
        self._flush_pending(True)
        self._raw(self._done_bytes(TOKEN_DONE, DONE_ATTN, 0, 0))
        self._send_packets(True)
        self.in_message = False
        self.last_was_done = False

    # -- messages
    def _message(self, token, number, state, cls, text, server, proc, line):
        body = struct.pack("<iBB", number, state, cls) + us_varchar(text) + \
            b_varchar(server) + b_varchar(proc)
        body += struct.pack("<i", line) if self.tds72 else struct.pack("<H", line & 0xFFFF)
        self.put(bytes([token]) + struct.pack("<H", len(body)) + body)

    def error(self, number, cls, text, state=1, proc="", line=1, server="TDSTEST"):
        self._message(0xAA, number, state, cls, text, server, proc, line)

    def info(self, number, text, cls=0, state=1, proc="", line=1, server="TDSTEST"):
        self._message(0xAB, number, state, cls, text, server, proc, line)

    # -- environment changes
    def _envchange(self, body):
        self.put(b"\xE3" + struct.pack("<H", len(body)) + body)

    def env_string(self, kind, new, old):
        self._envchange(bytes([kind]) + b_varchar(new) + b_varchar(old))

    def env_database(self, new, old):
        self.env_string(1, new, old)

    def env_collation(self):
        self._envchange(b"\x07\x05" + COLLATION + b"\x00")

    def env_begin_tran(self, descriptor):
        self._envchange(b"\x08\x08" + descriptor + b"\x00")

    def env_end_tran(self, kind, descriptor):
        # kind 9 commit, 10 rollback
        self._envchange(bytes([kind]) + b"\x00\x08" + descriptor)

    def loginack(self, version, program="Microsoft SQL Server", prog_version=(15, 0, 0x07, 0xD0)):
        body = b"\x01" + struct.pack(">I", version) + b_varchar(program) + bytes(prog_version)
        self.put(b"\xAD" + struct.pack("<H", len(body)) + body)

    # -- results
    def colmetadata(self, columns):
        out = [b"\x81", struct.pack("<H", len(columns))]
        usertype = b"\x00\x00\x00\x00" if self.tds72 else b"\x00\x00"
        for col in columns:
            out.append(usertype)
            out.append(b"\x09\x00")  # nullable, updatability unknown
            out.append(col.type_info())
            out.append(b_varchar(col.name[:128]))
        self.put(b"".join(out))

    def row(self, columns, values):
        self.put(b"\xD1" + b"".join([c.encoder(v) for c, v in zip(columns, values)]))

    def return_status(self, n):
        self.put(b"\x79" + struct.pack("<i", n))

    def return_value(self, name, column, value, ordinal=0):
        """RETURNVALUE of an output parameter, typed like a result column."""
        usertype = b"\x00\x00\x00\x00" if self.tds72 else b"\x00\x00"
        data = struct.pack("<H", ordinal) + b_varchar(name) + b"\x01" + usertype + \
            b"\x09\x00" + column.type_info() + column.encoder(value)
        self.put(b"\xAC" + data)


# ---------------------------------------------------------------------------
# Request decoding

class Reader:
    """Cursor over a request payload."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def remaining(self):
        return len(self.data) - self.pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ProtocolError("request ends early")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def byte(self):
        return self.take(1)[0]

    def ushort(self):
        return struct.unpack("<H", self.take(2))[0]

    def long(self):
        return struct.unpack("<i", self.take(4))[0]

    def ulong(self):
        return struct.unpack("<I", self.take(4))[0]

    def b_varchar(self):
        n = self.byte()
        return self.take(n * 2).decode("utf-16-le", "replace")

    def us_varchar(self):
        n = self.ushort()
        return self.take(n * 2).decode("utf-16-le", "replace")


def skip_all_headers(data):
    """Offset of the data after ALL_HEADERS (7.2+ requests)."""
    if len(data) < 4:
        return 0
    total = struct.unpack_from("<I", data, 0)[0]
    if 4 <= total <= len(data):
        return total
    return 0


def _collation_codec(coll):
    # A collation flagged UTF-8 (bit 0x04000000 of the info DWORD) carries UTF-8 text;
    # everything else this server announces is CP1252.
    if coll and len(coll) == 5:
        info = struct.unpack("<I", coll[:4])[0]
        if info & 0x04000000:
            return "utf-8"
    return "cp1252"


_FIXED = {0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x3A: 4, 0x3B: 4, 0x3C: 8, 0x3D: 8, 0x3E: 8,
          0x7A: 4, 0x7F: 8, 0x1F: 0}
_BYTELEN = {0x24, 0x26, 0x37, 0x3F, 0x68, 0x6A, 0x6C, 0x6D, 0x6E, 0x6F, 0x28, 0x29, 0x2A, 0x2B,
            0x2F, 0x27, 0x2D, 0x25}
_USHORTLEN = {0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF}
_LONGLEN = {0x22, 0x23, 0x63}
_CHARTYPES = {0x2F, 0x27, 0xA7, 0xAF, 0x23}
_NCHARTYPES = {0xE7, 0xEF, 0x63}
_DATE0 = datetime.date(1, 1, 1)
_DATE1900 = datetime.datetime(1900, 1, 1)


def read_type_info(r):
    """TYPE_INFO of a parameter: returns a dict with type, size, precision, scale,
    collation as far as they apply."""
    t = r.byte()
    info = {"type": t}
    if t in _FIXED:
        info["size"] = _FIXED[t]
    elif t in _BYTELEN:
        if t in (0x28,):
            info["size"] = 3
        elif t in (0x29, 0x2A, 0x2B):
            info["scale"] = r.byte()
        else:
            info["size"] = r.byte()
            if t in (0x37, 0x3F, 0x6A, 0x6C):
                info["precision"] = r.byte()
                info["scale"] = r.byte()
            if t in (0x2F, 0x27):
                info["collation"] = r.take(5)
    elif t in _USHORTLEN:
        info["size"] = r.ushort()
        if t in (0xA7, 0xAF, 0xE7, 0xEF):
            info["collation"] = r.take(5)
    elif t in _LONGLEN:
        info["size"] = r.long()
        if t in (0x23, 0x63):
            info["collation"] = r.take(5)
    else:
        raise ProtocolError("parameter type 0x%02X not supported" % t)
    return info


def _read_plp(r):
    total = struct.unpack("<Q", r.take(8))[0]
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    parts = []
    while True:
        n = r.ulong()
        if n == 0:
            break
        parts.append(r.take(n))
    return b"".join(parts)


def _decode_time(raw, scale):
    n = int.from_bytes(raw, "little")
    seconds = n / (10 ** scale)
    whole = int(seconds)
    frac = seconds - whole
    h, rem = divmod(whole, 3600)
    m, s = divmod(rem, 60)
    text = "%02d:%02d:%02d" % (h, m, s)
    if scale:
        text += ("%.*f" % (scale, frac))[1:]
    return text


def _decode_date(raw):
    return (_DATE0 + datetime.timedelta(days=int.from_bytes(raw, "little"))).isoformat()


def _fmt_datetime(dt, millis=True):
    text = dt.strftime("%Y-%m-%d %H:%M:%S")
    if millis:
        text += ".%03d" % (dt.microsecond // 1000)
    return text


def _decode_fixed(t, raw):
    if t in (0x30,):
        return raw[0]
    if t in (0x32,):
        return 1 if raw[0] else 0
    if t in (0x34, 0x38, 0x7F, 0x26):
        return int.from_bytes(raw, "little", signed=True)
    if t in (0x3B,):
        return struct.unpack("<f", raw)[0]
    if t in (0x3E,):
        return struct.unpack("<d", raw)[0]
    if t == 0x7A:
        return str(decimal.Decimal(struct.unpack("<i", raw)[0]) / 10000)
    if t == 0x3C:
        hi, lo = struct.unpack("<iI", raw)
        return str(decimal.Decimal((hi << 32) | lo) / 10000)
    if t == 0x3D:
        days, ticks = struct.unpack("<iI", raw)
        dt = _DATE1900 + datetime.timedelta(days=days, milliseconds=round(ticks * 10 / 3))
        return _fmt_datetime(dt)
    if t == 0x3A:
        days, minutes = struct.unpack("<HH", raw)
        return _fmt_datetime(_DATE1900 + datetime.timedelta(days=days, minutes=minutes), False)
    raise ProtocolError("fixed type 0x%02X" % t)


def read_value(r, info):
    """Value of a parameter as a Python value fit for sqlite3 binding."""
    t = info["type"]
    if t in _FIXED:
        if t == 0x1F:
            return None
        return _decode_fixed(t, r.take(info["size"]))
    if t in _BYTELEN:
        n = r.byte()
        if n == 0 and t not in (0x2F, 0x27, 0x2D, 0x25):
            return None
        raw = r.take(n)
        if t == 0x26:
            return int.from_bytes(raw, "little", signed=True)
        if t == 0x68:
            return 1 if raw[0] else 0
        if t == 0x6D:
            return struct.unpack("<f" if n == 4 else "<d", raw)[0]
        if t == 0x6E:
            return _decode_fixed(0x7A if n == 4 else 0x3C, raw)
        if t == 0x6F:
            return _decode_fixed(0x3A if n == 4 else 0x3D, raw)
        if t in (0x37, 0x3F, 0x6A, 0x6C):
            sign = raw[0]
            mag = int.from_bytes(raw[1:], "little")
            d = decimal.Decimal(mag).scaleb(-info.get("scale", 0))
            if not sign:
                d = -d
            return str(d)
        if t == 0x24:
            return str(uuid.UUID(bytes_le=raw)).upper()
        if t == 0x28:
            return _decode_date(raw)
        if t == 0x29:
            return _decode_time(raw, info["scale"])
        if t == 0x2A:
            tl = n - 3
            return _decode_date(raw[tl:]) + " " + _decode_time(raw[:tl], info["scale"])
        if t == 0x2B:
            tl = n - 5
            offset = struct.unpack("<h", raw[tl + 3:])[0]
            utc = datetime.datetime.fromisoformat(_decode_date(raw[tl:tl + 3]))
            tm = _decode_time(raw[:tl], info["scale"])
            whole, _, frac = tm.partition(".")
            h, m, sec = (int(x) for x in whole.split(":"))
            local = utc + datetime.timedelta(hours=h, minutes=m + offset, seconds=sec)
            sign = "+" if offset >= 0 else "-"
            return "%s%s %s%02d:%02d" % (local.strftime("%Y-%m-%d %H:%M:%S"),
                                          "." + frac if frac else "", sign,
                                          abs(offset) // 60, abs(offset) % 60)
        if t in (0x2F, 0x27):
            return raw.decode(_collation_codec(info.get("collation")), "replace")
        return bytes(raw)
    if t in _USHORTLEN:
        if info["size"] == 0xFFFF:
            raw = _read_plp(r)
        else:
            n = r.ushort()
            raw = None if n == 0xFFFF else r.take(n)
        if raw is None:
            return None
        if t in _NCHARTYPES:
            return raw.decode("utf-16-le", "replace")
        if t in _CHARTYPES:
            return raw.decode(_collation_codec(info.get("collation")), "replace")
        return bytes(raw)
    if t in _LONGLEN:
        n = r.long()
        if n < 0:
            return None
        raw = r.take(n)
        if t == 0x63:
            return raw.decode("utf-16-le", "replace")
        if t == 0x23:
            return raw.decode(_collation_codec(info.get("collation")), "replace")
        return bytes(raw)
    raise ProtocolError("parameter type 0x%02X" % t)


class RpcParam:
    __slots__ = ("name", "status", "info", "value")

    def __init__(self, name, status, info, value):
        self.name = name
        self.status = status
        self.info = info
        self.value = value

    @property
    def output(self):
        return bool(self.status & 0x01)


class RpcCall:
    __slots__ = ("proc_id", "name", "flags", "params")

    def __init__(self, proc_id, name, flags, params):
        self.proc_id = proc_id
        self.name = name
        self.flags = flags
        self.params = params


def parse_rpc(data, tds72):
    """All RPC calls of a request (FreeTDS batches several for array parameters)."""
    r = Reader(data, skip_all_headers(data) if tds72 else 0)
    calls = []
    while r.remaining() > 0:
        n = r.ushort()
        if n == 0xFFFF:
            proc_id = r.ushort()
            name = None
        else:
            proc_id = None
            name = r.take(n * 2).decode("utf-16-le", "replace")
        flags = r.ushort()
        params = []
        while r.remaining() > 0:
            if r.data[r.pos] in (0x80, 0xFF):  # next call of a batched request
                r.pos += 1
                break
            pname = r.b_varchar()
            status = r.byte()
            info = read_type_info(r)
            value = read_value(r, info)
            params.append(RpcParam(pname, status, info, value))
        calls.append(RpcCall(proc_id, name, flags, params))
    return calls


def sql_batch_text(data, tds72):
    start = skip_all_headers(data) if tds72 else 0
    return data[start:].decode("utf-16-le", "replace")


def set_keepalive(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, 1)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    except OSError:
        pass
