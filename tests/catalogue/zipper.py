#!/usr/bin/env python3
"""Zip archives for the catalogue tests, made at test time.

  zipper.py zipfile OUT METHOD NAME=PATH...
      Python's own zipfile writer; METHOD is stored, deflate, bzip2 or lzma.
  zipper.py raw OUT NAME METHOD PATH [--zstd]
      One entry written field by field, for what zipfile cannot make: the
      payload compressed by the zstd command (method 93), or a method number
      no reader knows.
  zipper.py understated OUT NAME PATH DECLARED
      Python's zipfile writer (deflate), then both headers of the one entry
      patched to declare DECLARED bytes, fewer than it inflates to.
"""

import struct
import subprocess
import sys
import zipfile
import zlib

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}


def with_zipfile(out, method, pairs):
    with zipfile.ZipFile(out, "w", METHODS[method]) as zf:
        for pair in pairs:
            name, _, path = pair.partition("=")
            zf.write(path, arcname=name)


def raw(out, name, method, path, flags):
    with open(path, "rb") as f:
        data = f.read()
    crc = zlib.crc32(data)
    payload = data
    if "--zstd" in flags:
        payload = subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True,
                                 check=True).stdout
    n = name.encode("utf-8")
    version = 63
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, version, 0, method, 0, 0x21, crc,
                        len(payload), len(data), len(n), 0) + n
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, 0, method, 0,
                          0x21, crc, len(payload), len(data), len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(payload), 0)
    with open(out, "wb") as f:
        f.write(local + payload + central + end)


def understated(out, name, path, declared):
    with_zipfile(out, "deflate", [name + "=" + path])
    with open(out, "r+b") as f:
        data = bytearray(f.read())
        # The local header is first; the end record says where the central one is.
        end = data.rfind(b"PK\x05\x06")
        central = struct.unpack_from("<I", data, end + 16)[0]
        struct.pack_into("<I", data, 22, declared)
        struct.pack_into("<I", data, central + 24, declared)
        f.seek(0)
        f.write(data)


def main():
    kind = sys.argv[1]
    if kind == "zipfile":
        with_zipfile(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif kind == "raw":
        raw(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6:])
    elif kind == "understated":
        understated(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
