#!/usr/bin/python3
"""A real SMTP server (aiosmtpd) for the mail tests.

Usage: smtp_server.py PORTFILE OUTDIR [USER:PASSWORD]
Listens on 127.0.0.1 (any free port, written to PORTFILE). Every message received is parsed
with the standard email parser and summarised as OUTDIR/<n>.json. With VG_SMTP_NO_8BITMIME=1 in
the environment the server does not announce 8BITMIME.
"""
import asyncio
import hashlib
import json
import os
import sys
from email import policy
from email.parser import BytesParser

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

port_file, out_dir = sys.argv[1], sys.argv[2]
credentials = sys.argv[3].split(":", 1) if len(sys.argv) > 3 else None


class LoginSMTP(SMTP):
    # The prompts most servers send for AUTH LOGIN.
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"


def authenticator(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword) or credentials is None:
        return AuthResult(success=False, handled=False)
    ok = auth_data.login.decode() == credentials[0] and auth_data.password.decode() == credentials[1]
    return AuthResult(success=ok, handled=False)


class Handler:
    count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if os.environ.get("VG_SMTP_NO_8BITMIME") == "1":
            responses = [r for r in responses if r != "250-8BITMIME"]
        return responses

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        msg = BytesParser(policy=policy.default).parsebytes(envelope.original_content)
        parts = []
        for part in msg.walk():
            if part.is_multipart():
                parts.append({"type": part.get_content_type(), "multipart": True})
                continue
            payload = part.get_payload(decode=True) or b""
            parts.append({
                "type": part.get_content_type(),
                "cte": str(part.get("Content-Transfer-Encoding", "")),
                "filename": part.get_filename(),
                "disposition": part.get_content_disposition(),
                "sha256": hashlib.sha256(payload).hexdigest(),
                "text": payload.decode("latin-1") if part.get_content_maintype() == "text" else None,
            })
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(msg["Subject"]),
            "to": str(msg["To"]),
            "from": str(msg["From"]),
            "date": str(msg["Date"]),
            "mailer": str(msg["X-Mailer"]),
            "content_type": msg.get_content_type(),
            "defects": [str(d) for d in msg.defects],
            "authenticated": bool(session.authenticated),
            "mail_options": envelope.mail_options,
            "eight_bit_bytes": any(b >= 128 for b in envelope.original_content),
            "parts": parts,
        }
        tmp = os.path.join(out_dir, f".{Handler.count}.json")
        with open(tmp, "w") as f:
            json.dump(summary, f)
        os.rename(tmp, os.path.join(out_dir, f"{Handler.count}.json"))
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: LoginSMTP(Handler(), authenticator=authenticator, auth_require_tls=False,
                          auth_required=credentials is not None),
        "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(port_file + ".tmp", port_file)
    await asyncio.sleep(120)  # the test stops us long before


asyncio.run(main())
