"""PRELOGIN and LOGIN7: decoding the client's requests and answering them."""

import struct

import tdsproto
from tdsproto import HEADER, PKT_REPLY, STATUS_EOM

PRELOGIN_VERSION = 0
PRELOGIN_ENCRYPTION = 1
PRELOGIN_INSTOPT = 2
PRELOGIN_THREADID = 3
PRELOGIN_MARS = 4
PRELOGIN_END = 0xFF

ENCRYPT_NOT_SUP = 0x02


def parse_prelogin(payload):
    """Options of a PRELOGIN request as {option: bytes}."""
    options = {}
    pos = 0
    while pos < len(payload) and payload[pos] != PRELOGIN_END:
        if pos + 5 > len(payload):
            break
        opt, off, length = struct.unpack_from(">BHH", payload, pos)
        options[opt] = payload[off:off + length]
        pos += 5
    return options


def prelogin_reply():
    """Server answer: no encryption (so the client never starts TLS), no MARS."""
    entries = [
        (PRELOGIN_VERSION, bytes([15, 0, 0x07, 0xD0, 0, 0])),
        (PRELOGIN_ENCRYPTION, bytes([ENCRYPT_NOT_SUP])),
        (PRELOGIN_INSTOPT, b"\x00"),
        (PRELOGIN_THREADID, b""),
        (PRELOGIN_MARS, b"\x00"),
    ]
    offset = len(entries) * 5 + 1
    head = bytearray()
    data = bytearray()
    for opt, value in entries:
        head += struct.pack(">BHH", opt, offset + len(data), len(value))
        data += value
    head.append(PRELOGIN_END)
    return bytes(head + data)


def send_single_packet(sock, payload, spid=0):
    sock.sendall(HEADER.pack(PKT_REPLY, STATUS_EOM, len(payload) + 8, spid, 1, 0) + payload)


def decode_password(raw):
    clear = bytearray()
    for b in raw:
        x = b ^ 0xA5
        clear.append(((x & 0x0F) << 4) | (x >> 4))
    return bytes(clear).decode("utf-16-le", "replace")


class Login7:
    __slots__ = ("tds_version", "packet_size", "hostname", "username", "password",
                 "appname", "servername", "language", "database")


def parse_login7(payload):
    if len(payload) < 86:
        raise tdsproto.ProtocolError("LOGIN7 too short")
    login = Login7()
    login.tds_version = struct.unpack_from("<I", payload, 4)[0]
    login.packet_size = struct.unpack_from("<I", payload, 8)[0]

    def field(offset, password=False):
        off, length = struct.unpack_from("<HH", payload, offset)
        raw = payload[off:off + length * 2]
        if password:
            return decode_password(raw)
        return raw.decode("utf-16-le", "replace")

    login.hostname = field(36)
    login.username = field(40)
    login.password = field(44, password=True)
    login.appname = field(48)
    login.servername = field(52)
    login.language = field(64)
    login.database = field(68)
    return login


def database_key(name):
    """A database name as the server compares it: letter case and trailing blanks ignored
    (`Database=name ` in a connection string opens `name`)."""
    return name.rstrip(" ").lower()


def answer_version(client_version, forced):
    """TDS version to put in LOGINACK: the client's own unless the server forces one."""
    if forced:
        return forced
    if client_version in (tdsproto.TDS71, tdsproto.TDS72, tdsproto.TDS73, tdsproto.TDS74):
        return client_version
    if client_version > tdsproto.TDS74:
        return tdsproto.TDS74
    return tdsproto.TDS71


def send_login_failure(writer, user, database=None):
    """Refused login: optional 4060 for the database, then 18456, DONE with the error bit."""
    if database is not None:
        writer.error(4060, 11, 'Cannot open database "%s" requested by the login. '
                     'The login failed.' % database)
    writer.error(18456, 14, "Login failed for user '%s'." % user)
    writer.done(tdsproto.DONE_ERROR)
    writer.end()


def send_login_ack(writer, database, version):
    """Accepted login. Tokens before LOGINACK are read by the client with the version it
    asked for, the ones after it with the version LOGINACK announces."""
    writer.env_database(database, "master")
    writer.info(5701, "Changed database context to '%s'." % database)
    writer.env_collation()
    writer.env_string(2, "us_english", "")
    writer.info(5703, "Changed language setting to us_english.")
    writer.loginack(version)
    writer.version = version
    writer.env_string(4, str(writer.packet_size), "4096")
    writer.done(0)
    writer.end()
