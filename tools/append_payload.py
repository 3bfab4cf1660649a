#!/usr/bin/env python3
"""Appends a payload (a 7z package or tracking data) to an installer executable.

The payload goes into the trailer that the installer looks for at the end of
its file, or just before the certificate table of a signed file:

    executable | zero padding | "ZRV" | payload | payload length (uint32, LE)

A signing tool aligns the certificate table to 8 bytes and fills the gap with
zeros; between the trailer and the table those zeros would hide the trailer.
So the padding goes in front of the trailer, and the output's length is a
multiple of 8: appended and then signed, the trailer ends exactly where the
table begins. --align 1 appends without padding (to tracking data after a
signature, for instance).

    append_payload.py installer.exe package.7z installer-full.exe
    append_payload.py --text "campaign=1" installer.exe - installer-tracked.exe
"""

import argparse
import struct
import sys

MAGIC = b"ZRV"
LENGTH_FIELD = struct.Struct("<I")


def build(executable, payload, align):
    """The bytes of |executable| with |payload| appended as a trailer."""
    if len(payload) > 0xFFFFFFFF:
        raise ValueError("the payload is longer than the 32-bit length field")
    trailer = MAGIC + payload + LENGTH_FIELD.pack(len(payload))
    padding = -(len(executable) + len(trailer)) % align
    return executable + b"\0" * padding + trailer


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable", help="the PE image to extend")
    parser.add_argument(
        "payload", help="file holding the payload ('-' with --text)")
    parser.add_argument("output", help="where to write the result")
    parser.add_argument(
        "--text", help="use this text (UTF-8) as the payload instead of a file")
    parser.add_argument(
        "--align", type=int, default=8,
        help="make the output's length a multiple of this (default 8)")
    args = parser.parse_args(argv)
    if args.align < 1:
        parser.error("--align must be at least 1")

    with open(args.executable, "rb") as f:
        executable = f.read()
    if not executable.startswith(b"MZ"):
        parser.error("%s is not a PE image" % args.executable)
    if args.text is not None:
        payload = args.text.encode("utf-8")
    else:
        with open(args.payload, "rb") as f:
            payload = f.read()
    try:
        result = build(executable, payload, args.align)
    except ValueError as error:
        parser.error(str(error))
    with open(args.output, "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
