#!/usr/bin/env python3
"""Queries a running Korvanel server over its service pipe, and stands in for the
console program on the client pipe. Standard library only.

Every message is a 12-byte head (Size, Command, DataLength: signed 32-bit
little-endian) followed by DataLength bytes of data and 3 more bytes; Size is
DataLength + 15. Each connection carries one request and one reply.

  pipe_client.py --data DIR count            number of drive records
  pipe_client.py --data DIR hosts            number of host records
  pipe_client.py --data DIR drive N          the drive in row N of the display order
  pipe_client.py --data DIR report HOSTID [XML|PRL|PRP]
                                             a host's report, event log or projects
  pipe_client.py --data DIR sort COLUMN      sort the drive list by a column
  pipe_client.py --data DIR query TEXT       any query; the reply's bytes in hex
  pipe_client.py --data DIR shutdown         stop the pipe server
  pipe_client.py --data DIR console COLUMN   a single-threaded console: serves the
                                             client pipe, asks for a sort, then takes
                                             one repaint notice
  pipe_client.py --data DIR hang             serves the client pipe and never answers

--socket PATH names the socket itself instead of the data folder.
--wait SECONDS waits that long for a reply instead of the client's usual time.
"""

import argparse
import codecs
import hashlib
import os
import posixpath
import re
import socket
import stat
import struct
import sys
import time

SERVICE_PIPE = "KorvanelFleetwiseServicePipe"
CLIENT_PIPE = "KorvanelFleetwiseClientPipe"
HEAD = struct.Struct("<iii")
RECORD_SIZE = 32780
MAX_DATA_LENGTH = RECORD_SIZE - 15
CONNECT_WAIT = 1.0
CALL_WAIT = 5.0
CODE_PAGE = "cp1252"
MAX_SOCKET_PATH_BYTES = 100

DRIVE_HEAD = 32
DRIVE_RECORD = 6536
HOST_RECORD = 15320
DRIVE_MARKER = 0x12345678
CHUNK_CHARS = 32000


class PipeError(Exception):
    pass


def socket_path(data_folder, name):
    """The socket of a pipe for a data folder, as the server chooses it: inside the
    folder, or for a long path in a private runtime folder named after a hash."""
    in_folder = os.path.join(data_folder, name)
    if len(in_folder.encode("utf-8")) <= MAX_SOCKET_PATH_BYTES:
        return in_folder
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if not runtime or not _is_private_folder(runtime):
        runtime = os.path.join(os.environ.get("TMPDIR", "/tmp"), "korvanel-%d" % os.geteuid())
    clean = posixpath.normpath(data_folder)
    digest = hashlib.sha1(clean.encode("utf-8")).hexdigest()[:16]
    return os.path.join(runtime, "%s-%s" % (name, digest))


def _is_private_folder(path):
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISDIR(info.st_mode) and info.st_uid == os.geteuid() and info.st_mode & 0o077 == 0


def encode_message(command, data, data_length=None, size=None):
    """The bytes of a message: data padded with zeros to DataLength + 3 bytes."""
    if data_length is None:
        data_length = len(data)
    if size is None:
        size = data_length + 15
    body = data[: data_length + 3].ljust(data_length + 3, b"\0")
    return HEAD.pack(size, command, data_length) + body


def decode_message(raw):
    """(Size, Command, DataLength, data) of a received message; Size is the bytes read."""
    if len(raw) < HEAD.size:
        raise PipeError("PIPE did not respond.")
    _, command, data_length = HEAD.unpack_from(raw)
    return len(raw), command, data_length, raw[HEAD.size:]


def _read_message(conn, deadline):
    raw = b""
    wanted = HEAD.size
    while len(raw) < wanted:
        conn.settimeout(max(deadline - time.monotonic(), 0.001))
        try:
            part = conn.recv(wanted - len(raw))
        except socket.timeout:
            raise PipeError("PIPE did not respond.")
        if not part:
            break
        raw += part
        if len(raw) == HEAD.size:
            wanted = HEAD.unpack_from(raw)[0]
            if wanted < 15 or wanted > RECORD_SIZE:
                raise PipeError("message size %d out of range" % wanted)
    if len(raw) < wanted:
        raise PipeError("PIPE did not respond.")
    return raw


def call_raw(path, request):
    """Sends the request bytes and gives the reply's bytes."""
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        conn.settimeout(CONNECT_WAIT)
        try:
            conn.connect(path)
        except OSError:
            raise PipeError("PIPE does not exist.")
        deadline = time.monotonic() + CALL_WAIT
        try:
            conn.sendall(request)
        except OSError:
            raise PipeError("PIPE did not respond.")
        return _read_message(conn, deadline)
    finally:
        conn.close()


def call(path, command, text):
    return decode_message(call_raw(path, encode_message(command, text + b"\0", len(text))))


def reply_text(message):
    _, _, data_length, data = message
    data = data[: max(data_length, 0)]
    return data.split(b"\0", 1)[0]


def ok_text(message):
    text = reply_text(message)
    if not text.startswith(b"**SOK***"):
        raise PipeError("the server answered %r" % text.decode(CODE_PAGE, "replace"))
    return text[8:].decode(CODE_PAGE)


def _string(record, offset):
    length = record[offset]
    return record[offset + 1 : offset + 1 + length].decode(CODE_PAGE, "replace")


def _int32(record, offset):
    return struct.unpack_from("<i", record, offset)[0]


def drive_record(path, row):
    """The fields an administrator asks for first, of the drive in a row of the display."""
    message = call(path, 1, b"**PDID%d" % row)
    _, _, data_length, data = message
    if data_length != DRIVE_HEAD + DRIVE_RECORD + HOST_RECORD:
        raise PipeError("no drive in row %d" % row)
    marker, drive_id, host_id = struct.unpack_from("<III", data, 0)
    if marker != DRIVE_MARKER:
        raise PipeError("not a drive record")
    drive = data[DRIVE_HEAD : DRIVE_HEAD + DRIVE_RECORD]
    host = data[DRIVE_HEAD + DRIVE_RECORD : DRIVE_HEAD + DRIVE_RECORD + HOST_RECORD]
    return {
        "drive_id": "%08X" % drive_id,
        "host_id": "%08X" % host_id,
        "host": _string(host, 511),
        "port": _int32(host, 764),
        "host_key": _string(host, 260),
        "disk": _int32(drive, 4),
        "model": _string(drive, 109),
        "firmware": _string(drive, 210),
        "serial": _string(drive, 261),
        "health": _int32(drive, 4660),
        "performance": _int32(drive, 4664),
        "temperature": _int32(drive, 4668),
        "size_mb": struct.unpack_from("<q", drive, 6472)[0],
        "online": bool(drive[6485]),
    }


def host_text(path, host_id, item):
    """A host's text, gathered chunk by chunk until the server says it is past the end."""
    parts = []
    for chunk in range(0xFFFF):
        message = call(path, 1, b"**PHL%08X%04X%s" % (host_id, chunk, item.encode("ascii")))
        command = message[1]
        text = reply_text(message)
        if text == b"**SERR**":
            raise PipeError("no host with identity %08X" % host_id)
        if command != 1:
            break
        parts.append(text)
    data = b"".join(parts)
    # A report comes as the server stores it: its own declaration names its encoding.
    return data.decode(declared_encoding(data) if item == "XML" else CODE_PAGE, "replace")


def declared_encoding(data):
    """The encoding an XML declaration at the start names; UTF-8 without one, as XML says."""
    match = re.match(rb"""\s*<\?xml[^>]*?encoding\s*=\s*["']([A-Za-z0-9._-]+)["']""", data[:256])
    name = match.group(1).decode("ascii") if match else "utf-8"
    try:
        codecs.lookup(name)
    except LookupError:
        return CODE_PAGE
    return name


def _listen(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    old = os.umask(0o077)
    try:
        server.bind(path)
    finally:
        os.umask(old)
    server.listen(8)
    return server


def serve_one(server, timeout):
    """Takes one message on the client pipe and answers it; gives its text."""
    server.settimeout(timeout)
    conn, _ = server.accept()
    try:
        message = decode_message(_read_message(conn, time.monotonic() + CALL_WAIT))
        conn.sendall(encode_message(1, b"**SOK***\0", 9))
        return reply_text(message).decode(CODE_PAGE, "replace")
    finally:
        conn.close()


def run_console(service, client, column):
    """One thread, as a simple console program has: it asks for the sort, and only after
    the answer does it take the repaint notice waiting on its own pipe."""
    server = _listen(client)
    try:
        count = ok_text(call(service, 1, b"**PDSORT%d" % column))
        print("sorted %s" % count, flush=True)
        print("notice %s" % serve_one(server, CONNECT_WAIT + CALL_WAIT), flush=True)
    finally:
        server.close()
        os.unlink(client)


def run_hang(client):
    """Serves the client pipe and never answers: connections are taken and kept."""
    server = _listen(client)
    print("listening", flush=True)
    kept = []
    try:
        while True:
            conn, _ = server.accept()
            kept.append(conn)
    except KeyboardInterrupt:
        pass
    finally:
        server.close()


def main(argv):
    global CALL_WAIT
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--data", help="the server's data folder")
    where.add_argument("--socket", help="the service pipe's socket path")
    parser.add_argument("--client-socket", help="the console pipe's socket path")
    parser.add_argument("--wait", type=float, default=CALL_WAIT, help="seconds to wait for a reply")
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("count")
    sub.add_parser("hosts")
    drive = sub.add_parser("drive")
    drive.add_argument("row", type=int)
    report = sub.add_parser("report")
    report.add_argument("host_id", help="the host identity in hexadecimal, as 'drive' shows it")
    report.add_argument("item", nargs="?", default="XML", choices=["XML", "PRL", "PRP"])
    sort = sub.add_parser("sort")
    sort.add_argument("column", type=int)
    query = sub.add_parser("query")
    query.add_argument("text")
    query.add_argument("--command", type=int, default=1)
    query.add_argument("--size", type=int, help="a Size to put in the head instead of the right one")
    sub.add_parser("shutdown")
    console = sub.add_parser("console")
    console.add_argument("column", type=int)
    sub.add_parser("hang")
    args = parser.parse_args(argv)
    CALL_WAIT = args.wait

    service = args.socket or socket_path(args.data, SERVICE_PIPE)
    client = args.client_socket or (socket_path(args.data, CLIENT_PIPE) if args.data else None)
    try:
        if args.what == "count":
            print(ok_text(call(service, 1, b"**PDCNT")))
        elif args.what == "hosts":
            print(ok_text(call(service, 1, b"**PHCNT")))
        elif args.what == "drive":
            for key, value in drive_record(service, args.row).items():
                print("%s: %s" % (key, value))
        elif args.what == "report":
            sys.stdout.write(host_text(service, int(args.host_id, 16), args.item))
        elif args.what == "sort":
            print(ok_text(call(service, 1, b"**PDSORT%d" % args.column)))
        elif args.what == "query":
            text = args.text.encode(CODE_PAGE)
            request = encode_message(args.command, text + b"\0", len(text), args.size)
            print(call_raw(service, request).hex())
        elif args.what == "shutdown":
            text = b"shutdown pipe " + os.fsencode(service)
            print(reply_text(call(service, 0, text)).decode(CODE_PAGE))
        elif args.what == "console":
            if not client:
                parser.error("console needs --data or --client-socket")
            run_console(service, client, args.column)
        elif args.what == "hang":
            if not client:
                parser.error("hang needs --data or --client-socket")
            run_hang(client)
    except PipeError as error:
        print(str(error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
