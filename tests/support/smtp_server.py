#!/usr/bin/python3
"""A throw-away SMTP server for tests, on 127.0.0.1 only.

  smtp_server.py --dir DIR [--mode plain|starttls|ssl] [--user U --password P]

Chooses a free port and prints "PORT <n>" on its first line once it accepts
connections. In the starttls and ssl modes it first writes a fresh self-signed
certificate for 127.0.0.1 to DIR/cert.pem (the file a client must trust). Every
accepted mail is written to DIR/mail-<k>.json (k from 1), envelope and decoded
headers, body and parts, before the server answers
the end of its data, so a client that saw success finds the file in place. With
--user only AUTH LOGIN with that user and password is accepted, and a mail without
it is refused. The server ends when its standard input closes.
"""
import argparse
import asyncio
import datetime
import email
import email.policy
import ipaddress
import json
import logging
import os
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_certificate(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(hours=1))
        .not_valid_after(now + datetime.timedelta(days=1))
        .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                       critical=False)
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .sign(key, hashes.SHA256())
    )
    cert_path = os.path.join(folder, "cert.pem")
    key_path = os.path.join(folder, "key.pem")
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    return context


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": envelope.content.decode("utf-8", "replace"),
            "helo": session.host_name,
            "auth_user": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "",
            "tls": server.transport.get_extra_info("ssl_object") is not None,
        }
        record.update(describe_message(envelope.original_content or envelope.content))
        path = os.path.join(self.folder, "mail-%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(path + ".part", path)
        return "250 OK"


def describe_message(data):
    message = email.message_from_bytes(data, policy=email.policy.default)
    body = message.get_body(preferencelist=("plain", "html"))
    return {
        "from": str(message["from"] or ""),
        "to": str(message["to"] or ""),
        "cc": str(message["cc"] or ""),
        "bcc": str(message["bcc"] or ""),
        "subject": str(message["subject"] or ""),
        "priority": str(message["x-priority"] or ""),
        "content_type": message.get_content_type(),
        "body": body.get_content() if body is not None else "",
        "parts": [{"type": part.get_content_type(), "filename": part.get_filename() or "",
                   "cid": str(part["content-id"] or ""), "disposition": part.get_content_disposition() or ""}
                  for part in message.walk() if not part.is_multipart()],
    }


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode() and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return authenticate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mode", choices=["plain", "starttls", "ssl"], default="plain")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    args = parser.parse_args()
    # Login without TLS is what the plain mode is for; the server's warnings about it are noise.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    context = write_certificate(args.dir) if args.mode != "plain" else None
    recorder = Recorder(args.dir)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        options = dict(hostname="smtp.test", loop=loop)
        if args.mode == "starttls":
            options.update(tls_context=context, require_starttls=True)
        if args.user is not None:
            # Implicit TLS is invisible to the server object, so only STARTTLS can demand it.
            options.update(authenticator=make_authenticator(args.user, args.password), auth_required=True,
                           auth_require_tls=args.mode == "starttls")
        return SMTP(recorder, **options)

    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if args.mode == "ssl" else None))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
