#!/usr/bin/python3
"""Writes report packages as the agents send them in test mode.

Command line:

    report_package.py -o OUT [-c] [-e] [-k KEY] [--container FILE] [--no-pad]
                      [--flags XY] [NAME=FILE | FILE]...

    -o OUT            the package file to write
    -c, --compress    compress the body with -lh5- (first flag byte "&", else a blank)
    -e, --encrypt     encipher the body with Blowfish (second flag byte "*", else a blank)
    -k KEY            the key (default "*QRW*"; 4 to 56 bytes, Latin-1)
    --container FILE  take FILE's bytes as the plain container instead of building one
                      from the entries (for damaged containers)
    --no-pad          encipher without adding padding (the plain body must be a multiple of
                      8 bytes; its last byte is then read as the padding count)
    --flags XY        write these two flag bytes instead of the ones -c/-e imply
    NAME=FILE         an entry NAME holding FILE's bytes; a bare FILE uses its base name

Entries are written in the order given (duplicates included). Exit status 0 on success,
2 with a message on stderr otherwise.

As a module: make_package(entries, compress, encrypt, key) returns the bytes, where entries
is a list of (name, bytes) pairs; build_container, compress_lh5 and encipher are the layers.

Compression uses jlha (Debian jlha-utils), a real LZH archiver: the tool writes a level-2
archive and the -lh5- stream is taken out of it. An archiver stores data that does not
shrink as -lh0-; such content cannot be packed and is refused with a message. Enciphering
uses python3-pycryptodome; the package keeps each 32-bit half of a block little-endian,
where the cipher's published form is big-endian, so every half is byte-swapped around it.
"""

import argparse
import functools
import os
import struct
import subprocess
import sys
import tempfile

from Cryptodome.Cipher import Blowfish

MAGIC = bytes(range(1, 9))
DEFAULT_KEY = b"*QRW*"


class PackageError(Exception):
    pass


def build_container(entries):
    out = bytearray(MAGIC)
    out += struct.pack("<i", len(entries))
    for name, data in entries:
        raw = name.encode("latin-1") if isinstance(name, str) else bytes(name)
        out += struct.pack("<H", len(raw)) + raw
        out += struct.pack("<i", len(data)) + bytes(data)
    return bytes(out)


def _lh5_stream_of(archive):
    # Level-2 header: total header size (2 bytes), method at 2..6, packed size at 7..10,
    # level at 20; the data follows the header.
    if len(archive) < 24 or archive[20] != 2:
        raise PackageError("archiver did not write a level-2 header")
    header_size = struct.unpack_from("<H", archive, 0)[0]
    method = archive[2:7]
    packed = struct.unpack_from("<I", archive, 7)[0]
    if method != b"-lh5-":
        raise PackageError("archiver stored the data as %s (content does not shrink)"
                           % method.decode("latin-1"))
    return archive[header_size:header_size + packed]


def compress_lh5(data, declared_size=None):
    """4-byte signed little-endian size, then the -lh5- stream jlha makes of data."""
    size = len(data) if declared_size is None else declared_size
    return struct.pack("<i", size) + _lh5_stream(bytes(data))


# A simulated agent sends the same report again and again; the archiver takes a while to start.
@functools.lru_cache(maxsize=64)
def _lh5_stream(data):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "body"), "wb") as f:
            f.write(data)
        # Archivers store an empty file; its stream is empty, as size 0 reads nothing.
        stream = b""
        if data:
            done = subprocess.run(["jlha", "a2q", "pack.lzh", "body"], cwd=work,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if done.returncode != 0 or not os.path.exists(os.path.join(work, "pack.lzh")):
                raise PackageError("jlha failed: " + done.stderr.decode(errors="replace"))
            with open(os.path.join(work, "pack.lzh"), "rb") as f:
                stream = _lh5_stream_of(f.read())
    return stream


def _swap_halves(data):
    out = bytearray(len(data))
    for i in range(0, len(data), 4):
        out[i:i + 4] = data[i:i + 4][::-1]
    return bytes(out)


def encipher(data, key=DEFAULT_KEY, pad=True):
    if pad:
        n = (7 - len(data) % 8) % 8
        data = bytes(data) + bytes(n) + bytes([n])
    if len(data) % 8:
        raise PackageError("enciphered body must be a multiple of 8 bytes")
    if not data:
        return b""
    cipher = Blowfish.new(key, Blowfish.MODE_ECB)
    return _swap_halves(cipher.encrypt(_swap_halves(data)))


def make_package(entries, compress=False, encrypt=False, key=DEFAULT_KEY,
                 container=None, pad=True, flags=None):
    body = build_container(entries) if container is None else bytes(container)
    if compress:
        body = compress_lh5(body)
    if encrypt:
        body = encipher(body, key, pad)
    if flags is None:
        flags = (b"&" if compress else b" ") + (b"*" if encrypt else b" ")
    return bytes(flags) + body


def _entry_arg(arg):
    name, sep, path = arg.partition("=")
    if not sep:
        name, path = os.path.basename(arg), arg
    with open(path, "rb") as f:
        return name, f.read()


def main(argv):
    p = argparse.ArgumentParser(description="Write a report package.")
    p.add_argument("-o", dest="out", required=True)
    p.add_argument("-c", "--compress", action="store_true")
    p.add_argument("-e", "--encrypt", action="store_true")
    p.add_argument("-k", dest="key", default=DEFAULT_KEY.decode("latin-1"))
    p.add_argument("--container")
    p.add_argument("--no-pad", action="store_true")
    p.add_argument("--flags")
    p.add_argument("entries", nargs="*")
    a = p.parse_args(argv)
    try:
        entries = [_entry_arg(e) for e in a.entries]
        container = None
        if a.container:
            with open(a.container, "rb") as f:
                container = f.read()
        flags = None
        if a.flags is not None:
            flags = a.flags.encode("latin-1")
            if len(flags) != 2:
                raise PackageError("--flags takes exactly two characters")
        package = make_package(entries, a.compress, a.encrypt, a.key.encode("latin-1"),
                               container, not a.no_pad, flags)
    except (OSError, ValueError, PackageError) as e:
        print("report_package: %s" % e, file=sys.stderr)
        return 2
    with open(a.out, "wb") as f:
        f.write(package)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
