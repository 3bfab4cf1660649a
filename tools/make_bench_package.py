#!/usr/bin/env python3
"""Writes a deterministic package tree for benchmarks: by default 150 MB in
3,000 files, a few large binaries and many small files in nested folders,
compressible the way real binaries are (machine-code-like pieces repeated
with changes, x86 calls, text, and some incompressible resources). The same
arguments always give the same bytes, names and times.

Usage: make_bench_package.py [--size-mb N] [--files N] [--seed N]
                             [--7z PREFIX] TREE_FOLDER

With --7z, also packs the tree with 7zz (LZMA2 behind the x86 branch
filter) into PREFIX_solid.7z and PREFIX_non_solid.7z.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys

# Share of the bytes in the large binaries, and their relative sizes.
LARGE_SHARE = 0.72
LARGE_FILES = [("browser.dll", 0.55), ("browser.exe", 0.2),
               ("resources.pak", 0.15), ("gpu.dll", 0.1)]
FIXED_TIME = 1700000000  # Whole seconds, the same for every run.


class Content:
    """Bytes like those of a program: code, text and packed resources."""

    def __init__(self, rng):
        self.rng = rng
        # Functions: instruction soup with calls and jumps whose targets are
        # a fixed set of addresses, as code calls the same functions over
        # and over; the branch filter turns them into repeated bytes.
        self.targets = [rng.randrange(1 << 24) for _ in range(512)]
        self.functions = [self._function() for _ in range(2048)]
        words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz")
                         for _ in range(rng.randrange(2, 10)))
                 for _ in range(800)]
        self.text = " ".join(rng.choice(words) for _ in range(60000))
        self.text = self.text.encode("ascii")

    def _function(self):
        rng = self.rng
        body = bytearray(b"\x55\x48\x89\xE5")  # A common prologue.
        for _ in range(rng.randrange(4, 40)):
            kind = rng.randrange(10)
            if kind < 3:
                body += b"\xE8" + b"\0\0\0\0"  # A call, patched when placed.
            elif kind < 4:
                body += b"\x0F\x84" + struct.pack("<i", rng.randrange(-200, 200))
            else:
                body += bytes(rng.randrange(256)
                              for _ in range(rng.randrange(2, 8)))
        body += b"\x5D\xC3"
        return bytes(body)

    def code(self, size):
        rng = self.rng
        out = bytearray()
        while len(out) < size:
            function = bytearray(rng.choice(self.functions))
            position = len(out)
            # Relative call targets from the absolute ones, as a linker
            # writes them.
            index = function.find(b"\xE8\0\0\0\0")
            while index >= 0:
                target = rng.choice(self.targets)
                relative = (target - (position + index + 5)) & 0xFFFFFFFF
                function[index + 1:index + 5] = struct.pack("<I", relative)
                index = function.find(b"\xE8\0\0\0\0", index + 5)
            if rng.randrange(8) == 0:
                function[rng.randrange(len(function))] = rng.randrange(256)
            out += function
        return bytes(out[:size])

    def text_bytes(self, size):
        start = self.rng.randrange(len(self.text) - 1)
        out = bytearray()
        while len(out) < size:
            out += self.text[start:start + size - len(out)]
            start = 0
        return bytes(out)

    def resource(self, size):
        return self.rng.randbytes(size)

    def mixed(self, size):
        """Mostly code, some text and some packed data."""
        out = bytearray()
        while len(out) < size:
            piece = min(size - len(out), self.rng.randrange(16384, 262144))
            kind = self.rng.randrange(10)
            if kind < 7:
                out += self.code(piece)
            elif kind < 9:
                out += self.text_bytes(piece)
            else:
                out += self.resource(piece)
        return bytes(out)


def small_sizes(rng, count, total):
    """|count| sizes, mostly a few KB with some larger, summing to |total|."""
    weights = [rng.lognormvariate(0, 1.2) for _ in range(count)]
    scale = total / sum(weights)
    sizes = [max(0, int(w * scale)) for w in weights]
    sizes[0] += total - sum(sizes)
    # A few empty files, as packages have.
    for i in range(0, count, 250):
        sizes[(i + 1) % count] += sizes[i]
        sizes[i] = 0
    return sizes


def make_tree(folder, size_mb, files, seed):
    rng = random.Random(seed)
    content = Content(rng)
    total = size_mb * 1000 * 1000
    large_total = int(total * LARGE_SHARE)
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)

    def write(relative, data):
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_TIME, FIXED_TIME))

    large = LARGE_FILES[:max(1, min(len(LARGE_FILES), files // 2))]
    for name, share in large:
        write(name, content.mixed(int(large_total * share)))
    count = files - len(large)
    sizes = small_sizes(rng, count, total - large_total)
    for i, size in enumerate(sizes):
        # Nested folders: up to three levels, 40 to 60 entries each.
        depth = i % 4
        parts = ["part%d" % (i // 60 % 10), "group%d" % (i // 20 % 6),
                 "set%d" % (i % 3)][:depth]
        kind = i % 5
        if kind == 0:
            name, data = "strings%04d.txt" % i, content.text_bytes(size)
        elif kind == 1:
            name, data = "image%04d.png" % i, content.resource(size)
        else:
            name, data = "module%04d.dll" % i, content.code(size)
        write(os.path.join(*(parts + [name])), data)
    # An empty folder too.
    os.makedirs(os.path.join(folder, "extensions", "empty"), exist_ok=True)


def make_archives(folder, prefix):
    for name, solid in (("solid", "on"), ("non_solid", "off")):
        archive = os.path.abspath("%s_%s.7z" % (prefix, name))
        if os.path.exists(archive):
            os.remove(archive)
        subprocess.run(["7zz", "a", "-bd", "-bso0", "-t7z", "-mf=BCJ",
                        "-m0=LZMA2", "-mmt=2", "-ms=" + solid, archive, "."],
                       cwd=folder, check=True)
        print(archive)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        usage="%(prog)s [--size-mb N] [--files N] [--seed N] "
              "[--7z PREFIX] TREE_FOLDER")
    parser.add_argument("tree", metavar="TREE_FOLDER")
    parser.add_argument("--size-mb", type=int, default=150)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--7z", dest="archive_prefix", metavar="PREFIX")
    args = parser.parse_args()
    if args.files < 2 or args.size_mb < 1:
        parser.error("at least 2 files and 1 MB")
    make_tree(args.tree, args.size_mb, args.files, args.seed)
    if args.archive_prefix:
        make_archives(args.tree, args.archive_prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
