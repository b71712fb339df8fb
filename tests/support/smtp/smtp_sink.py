"""A real SMTP server for the mail tests: aiosmtpd on 127.0.0.1, keeping each
accepted mail as a JSON file (envelope and content as received after the
server took off the transparency dots) in the given folder.

Prints "PORT <n>" once it listens and stops when its standard input closes.
Exits with status 3 when aiosmtpd is not installed for this interpreter.
"""
import argparse
import base64
import json
import os
import socket
import sys

try:
    from aiosmtpd.controller import Controller
except ImportError:
    sys.exit(3)


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "helo": session.host_name,
            "content": base64.b64encode(envelope.original_content).decode("ascii"),
        }
        path = os.path.join(self.folder, "mail-%d.json" % self.count)
        with open(path + ".part", "w") as out:
            json.dump(record, out)
        os.replace(path + ".part", path)
        return "250 Message accepted for delivery"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()
    port = free_port()
    controller = Controller(Keeper(args.folder), hostname="127.0.0.1", port=port)
    controller.start()
    print("PORT %d" % port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
