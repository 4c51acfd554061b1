#!/usr/bin/python3
"""A loopback SMTP server for the mail tests (aiosmtpd).

usage: smtp_sink.py DIR

Listens on 127.0.0.1 on a free port and prints "port N" once it accepts connections. Every
message it receives is written to DIR as one JSON file (under a temporary name, then renamed):
the envelope, the raw bytes, and what Python's own e-mail parser makes of them (the decoded
subject, the text and HTML parts, the defects it found). A message to a recipient whose local
part starts with "refuse" is recorded too but answered 554, so a test sees the sender fail
after the relay has read the whole message.
"""
import asyncio
import email
import email.policy
import itertools
import json
import os
import sys

from aiosmtpd.smtp import SMTP

counter = itertools.count()


class Sink:
    def __init__(self, directory):
        self.directory = directory

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        parts = {}
        for part in message.walk():
            if part.get_content_maintype() == "text":
                parts[part.get_content_type()] = part.get_content()
        defects = [type(d).__name__ for d in message.defects]
        for part in message.walk():
            defects += [type(d).__name__ for d in part.defects]
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "raw": raw.decode("utf-8", "replace"),
            "headers": {k.lower(): str(v) for k, v in message.items()},
            "content_type": message.get_content_type(),
            "subject": str(message["subject"]),
            "text": parts.get("text/plain"),
            "html": parts.get("text/html"),
            "defects": defects,
        }
        name = f"{next(counter):06d}.json"
        path = os.path.join(self.directory, name)
        with open(path + ".tmp", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        os.rename(path + ".tmp", path)
        if any(r.split("@")[0].startswith("refuse") for r in envelope.rcpt_tos):
            return "554 5.7.1 refused by the test relay"
        return "250 OK"


async def main():
    directory = sys.argv[1]
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(Sink(directory), hostname="sink.test"), host="127.0.0.1", port=0
    )
    port = server.sockets[0].getsockname()[1]
    print(f"port {port}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
