#!/usr/bin/env python3
"""Wire details of the TDS test server that the driver checks only loosely: parameter
decoding of the types FreeTDS may send, and how replies are cut into packets."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tdsproto  # noqa: E402
from tdsproto import COLLATION  # noqa: E402


def decode(raw):
    r = tdsproto.Reader(raw)
    info = tdsproto.read_type_info(r)
    value = tdsproto.read_value(r, info)
    assert r.remaining() == 0, "bytes left over"
    return value


def plp(data):
    return struct.pack("<Q", len(data)) + struct.pack("<I", len(data)) + data + b"\0\0\0\0"


class ParamTest(unittest.TestCase):
    text = "Zoë €".encode("utf-16-le")
    CASES = [
        ("INTN 4", b"\x26\x04\x04" + struct.pack("<i", -42), -42),
        ("INTN NULL", b"\x26\x04\x00", None),
        ("INT8 fixed", b"\x7F" + struct.pack("<q", 2 ** 40), 2 ** 40),
        ("BITN", b"\x68\x01\x01\x01", 1),
        ("FLTN 8", b"\x6D\x08\x08" + struct.pack("<d", 1.5), 1.5),
        ("DECIMALN", b"\x6A\x11\x0A\x02\x05\x01" + struct.pack("<I", 12345), "123.45"),
        ("DECIMALN negative", b"\x6A\x11\x0A\x02\x05\x00" + struct.pack("<I", 5), "-0.05"),
        ("MONEYN", b"\x6E\x08\x08" + struct.pack("<iI", 0, 12345), "1.2345"),
        ("DATETIMN", b"\x6F\x08\x08" + struct.pack("<iI", 1, 300), "1900-01-02 00:00:01.000"),
        ("NVARCHAR", b"\xE7\x40\x1F" + COLLATION + struct.pack("<H", len(text)) + text,
         "Zoë €"),
        ("NVARCHAR NULL", b"\xE7\x40\x1F" + COLLATION + b"\xFF\xFF", None),
        ("NVARCHAR(max)", b"\xE7\xFF\xFF" + COLLATION + plp(text), "Zoë €"),
        ("BIGVARCHAR cp1252", b"\xA7\x40\x1F" + COLLATION + b"\x03\x00caf", "caf"),
        ("NTEXT", b"\x63" + struct.pack("<i", 2 ** 30) + COLLATION +
         struct.pack("<i", len(text)) + text, "Zoë €"),
        ("NTEXT NULL", b"\x63" + struct.pack("<i", 2 ** 30) + COLLATION + b"\xFF\xFF\xFF\xFF",
         None),
        ("BIGVARBINARY", b"\xA5\x40\x1F\x02\x00\x00\xFF", b"\x00\xFF"),
    ]

    def test_parameter_values(self):
        for label, raw, want in self.CASES:
            with self.subTest(label):
                self.assertEqual(decode(raw), want)


class SocketStub:
    def __init__(self):
        self.packets = []

    def sendall(self, data):
        self.packets.append(data)


def tokens_and_statuses(sock):
    payload = b"".join(p[8:] for p in sock.packets)
    statuses = [p[1] for p in sock.packets]
    return payload, statuses


class WriterTest(unittest.TestCase):
    def test_large_reply_is_cut_at_packet_size_with_end_bit_on_the_last(self):
        sock = SocketStub()
        w = tdsproto.ReplyWriter(sock, spid=51, packet_size=4096, version=tdsproto.TDS74)
        cols = [tdsproto.Column("c", "text")]
        w.colmetadata(cols)
        for i in range(2000):
            w.row(cols, ["row %d" % i])
        w.done(tdsproto.DONE_COUNT, tdsproto.CMD_SELECT, 2000)
        w.end()
        self.assertGreater(len(sock.packets), 3)
        for p in sock.packets:
            self.assertLessEqual(len(p), 4096)
            self.assertEqual(struct.unpack(">H", p[2:4])[0], len(p))
            self.assertEqual(struct.unpack(">H", p[4:6])[0], 51)
        _, statuses = tokens_and_statuses(sock)
        self.assertEqual(statuses, [0] * (len(statuses) - 1) + [1])

    def test_more_bit_on_every_done_but_the_last(self):
        for version, count_size in ((tdsproto.TDS71, 4), (tdsproto.TDS74, 8)):
            sock = SocketStub()
            w = tdsproto.ReplyWriter(sock, version=version)
            w.done(tdsproto.DONE_COUNT, 0, 2)
            w.done_in_proc(tdsproto.DONE_COUNT, 0, 1)
            w.return_status(0)
            w.done_proc(0)
            w.end()
            payload, _ = tokens_and_statuses(sock)
            size = 5 + count_size
            done1, inproc = payload[:size], payload[size:2 * size]
            status_token = payload[2 * size:2 * size + 5]
            doneproc = payload[2 * size + 5:]
            with self.subTest(version=hex(version)):
                self.assertEqual(done1[:3], b"\xFD\x11\x00")
                self.assertEqual(inproc[:3], b"\xFF\x11\x00")
                self.assertEqual(status_token, b"\x79\x00\x00\x00\x00")
                self.assertEqual(doneproc[:3], b"\xFE\x00\x00")
                self.assertEqual(len(doneproc), size)

    def test_attention_ack_ends_a_partial_reply(self):
        sock = SocketStub()
        w = tdsproto.ReplyWriter(sock, version=tdsproto.TDS74)
        cols = [tdsproto.Column("n", "int")]
        w.colmetadata(cols)
        w.row(cols, [1])
        w.attention_ack()
        payload, statuses = tokens_and_statuses(sock)
        self.assertEqual(payload[-13:], b"\xFD\x20\x00\x00\x00" + b"\x00" * 8)
        self.assertEqual(statuses[-1], 1)


class LoginTest(unittest.TestCase):
    def test_password_is_unscrambled(self):
        import login
        clear = "s3cret€".encode("utf-16-le")
        scrambled = bytes((((b << 4) & 0xF0) | (b >> 4)) ^ 0xA5 for b in clear)
        self.assertEqual(login.decode_password(scrambled), "s3cret€")

    def test_database_names_ignore_case_and_trailing_blanks(self):
        import login
        self.assertEqual(login.database_key("Watched  "), login.database_key("watched"))
        self.assertNotEqual(login.database_key(" watched"), login.database_key("watched"))


if __name__ == "__main__":
    unittest.main()
