#!/usr/bin/env bash
# Makes the executables that the payload reader's tests read: an executable
# with tracking data or a package appended, signed (with a certificate made
# here) before or after the payload was appended. Runs on the build host,
# before the tests under Wine; the tests find the folder through the
# environment variable ZORVI_PAYLOAD_FIXTURES.
#
#   make_payload_fixtures.sh EXECUTABLE OUTPUT_FOLDER
set -euo pipefail
executable="$1"
out="$2"
append="$(cd "$(dirname "$0")/../../../../.." && pwd)/tools/append_payload.py"

rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Certificates: a test signer, the maker (the branding's expected signer)
# and another publisher.
certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$1.key" \
    -out "$1.crt" -subj "$2" 2>/dev/null
}
certificate signer "/CN=Zorvi Test Signer/O=example.com"
certificate maker "/CN=Zorvi Software AS/O=example.com"
certificate another "/CN=Another Publisher/O=example.com"
# sign_as CERTIFICATE IN OUT [osslsigncode options...]
sign_as() {
  local name="$1" in="$2" out="$3"
  shift 3
  osslsigncode sign -certs "$name.crt" -key "$name.key" -h sha256 \
    -n "Zorvi test" "$@" -in "$in" -out "$out" >/dev/null
}
sign() { sign_as signer "$1" "$2"; }

# The payloads. The reader tells a package by the 7z signature alone; the
# rest of the package is bytes that a hostile reader could trip on: the
# magic and length-like words inside the payload.
printf 'campaign=example.com&id=42' >tracking.txt
python3 - <<'PY'
body = bytes([0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04])
body += b"ZRV" + (0xFFFFFFF0).to_bytes(4, "little")
body += bytes(range(256)) * 5 + b"ZRV"
open("package.7z", "wb").write(body)
PY

cp "$executable" plain.exe
python3 "$append" --text "$(cat tracking.txt)" plain.exe - unsigned_tracking.exe
python3 "$append" plain.exe package.7z unsigned_package.exe
sign plain.exe signed.exe
# Appended, then signed: the payload ends where the certificate table begins.
sign unsigned_package.exe signed_package.exe
sign unsigned_tracking.exe signed_tracking.exe
# Appended after the signature, as a download site attaches tracking data.
python3 "$append" --align 1 signed_package.exe tracking.txt \
  signed_package_then_tracking.exe
python3 "$append" --align 1 signed.exe package.7z signed_then_package.exe

# Signer checks.
# A self-made certificate that merely carries the maker's name.
certificate impostor "/CN=Zorvi Software AS/O=example.com"
sign_as maker plain.exe signer_maker.exe
sign_as another plain.exe signer_another.exe
sign_as maker signer_another.exe signer_another_nested_maker.exe -nest
sign_as impostor signer_another.exe signer_another_nested_impostor.exe -nest
# A maker signature of a different image, grafted onto another publisher's
# signature of plain.exe as its nested signature. The tool writes the file,
# then reports the digest mismatch that the file is made for and fails.
cp plain.exe other_image.exe
printf 'a different image' >>other_image.exe
sign_as maker other_image.exe signer_maker_other_image.exe
osslsigncode extract-signature -in signer_maker_other_image.exe \
  -out signer_maker_other_image.p7 >/dev/null
osslsigncode attach-signature -nest -sigin signer_maker_other_image.p7 \
  -in signer_another.exe -out signer_another_grafted_maker.exe \
  >/dev/null 2>&1 || true
test -s signer_another_grafted_maker.exe
# The image digest that the tool signed, for the digest the checks compute.
osslsigncode verify -in signer_maker.exe 2>/dev/null |
  sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' | head -n 1 \
  >signer_maker.digest || true
test -s signer_maker.digest
# One byte of the first section changed after signing. And a nested
# signature whose signed content no longer matches its message digest:
# one character of the content's file link (the second one in the file,
# after the primary signature's) changed, the signature over the
# authenticated attributes left as it was.
python3 - <<'PY'
data = bytearray(open("signer_maker.exe", "rb").read())
data[0x400] ^= 0xFF
open("signer_maker_tampered.exe", "wb").write(bytes(data))
data = bytearray(open("signer_another_nested_maker.exe", "rb").read())
link = "<<<Obsolete>>>".encode("utf-16-be")
nested = data.index(link, data.index(link) + 1)
data[nested + 1] = ord("(")
open("signer_another_nested_maker_altered.exe", "wb").write(bytes(data))
PY

# 7z archives.
# 7z/tree is a small package laid out on disk (fixed contents and times);
# the archives made of it by 7zz unpack to exactly these bytes and times.
# The crafted archives (stored, "Copy" coder) carry hostile names, sizes and
# checksums that 7zz would not write.
mkdir -p 7z
python3 - 7z <<'PY'
import os, random, struct, sys, zlib
out = sys.argv[1]
tree = os.path.join(out, "tree")
rng = random.Random(7)

def code_like(size):
    # Pieces of "instructions" with x86 call and jump opcodes, repeated with
    # small changes, as in a real executable.
    pieces = [bytes(rng.randrange(256) for _ in range(rng.randrange(8, 64)))
              + b"\xE8" + struct.pack("<i", rng.randrange(-4096, 4096))
              for _ in range(64)]
    data = bytearray()
    while len(data) < size:
        data += rng.choice(pieces)
        if rng.randrange(4) == 0:
            data += bytes([rng.randrange(256)])
    return bytes(data[:size])

files = {
    "readme.txt": b"A package for the extraction tests.\r\n" * 40,
    "bin/setup.exe": code_like(300000),
    "bin/empty.dat": b"",
    "lib/base.dll": code_like(120000),
    "data/deep/er/nested.bin": bytes(range(256)) * 80,
    "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430/\u0444\u0430\u0439\u043b.txt":
        "\u041f\u0440\u0438\u0432\u0435\u0442".encode("utf-8") * 10,
    "\u4e2d\u6587/\u6587\u4ef6.txt": "\u4f60\u597d".encode("utf-8") * 10,
}
for index, (name, data) in enumerate(sorted(files.items())):
    path = os.path.join(tree, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    # Whole seconds in 2021, one per file.
    stamp = 1609459200 + 86400 * 17 + 3600 * index + 61 * index
    os.utime(path, (stamp, stamp))
os.makedirs(os.path.join(tree, "empty_folder"), exist_ok=True)

# One block of 17 MiB, above what the extraction takes from the heap; byte i
# is i % 251. Packed below, then removed.
big = os.path.join(out, "big", "pattern.bin")
os.makedirs(os.path.dirname(big))
with open(big, "wb") as f:
    f.write((bytes(range(251)) * ((17 << 20) // 251 + 1))[:17 << 20])

def number(n):
    first, mask, i = 0, 0x80, 0
    while i < 8:
        if n < 1 << (7 * (i + 1)):
            first |= n >> (8 * i)
            break
        first |= mask
        mask >>= 1
        i += 1
    return bytes([first]) + n.to_bytes(8, "little")[:i]

def bits(flags):
    out = bytearray((len(flags) + 7) // 8)
    for i, flag in enumerate(flags):
        if flag:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)

def prop(kind, data):
    return number(kind) + number(len(data)) + data

def streams_info(packed_sizes, unpack_sizes, substreams=None):
    # One pack stream per folder, each a single "Copy" coder.
    info = b"\x06" + number(0) + number(len(packed_sizes)) + b"\x09"
    info += b"".join(number(s) for s in packed_sizes) + b"\x00"
    info += b"\x07\x0B" + number(len(unpack_sizes)) + b"\x00"
    info += b"\x01\x01\x00" * len(unpack_sizes)
    info += b"\x0C" + b"".join(number(s) for s in unpack_sizes) + b"\x00"
    if substreams is not None:
        info += b"\x08" + substreams + b"\x00"
    return info + b"\x00"

def archive(entries, packed=None, packed_sizes=None, unpack_sizes=None,
            crcs=None, names=None, names_size=None, num_files=None):
    """entries: (name, bytes, or None for a folder); a block per file."""
    data = [d for _, d in entries if d]
    packed = b"".join(data) if packed is None else packed
    packed_sizes = packed_sizes or [len(d) for d in data]
    unpack_sizes = unpack_sizes or [len(d) for d in data]
    header = b"\x01"
    if data:
        crcs = crcs or [zlib.crc32(d) for d in data]
        substreams = b"\x0A\x01" + b"".join(struct.pack("<I", c) for c in crcs)
        header += b"\x04" + streams_info(packed_sizes, unpack_sizes, substreams)
    empty = [not d for _, d in entries]
    files = b""
    if any(empty):
        files += prop(0x0E, bits(empty))
        files += prop(0x0F, bits([d is not None for _, d in entries if not d]))
    if names is None:
        names = b"".join(n.encode("utf-16-le") + b"\0\0" for n, _ in entries)
    names = b"\x00" + names
    files += number(0x11) + number(names_size or len(names)) + names
    count = len(entries) if num_files is None else num_files
    header += b"\x05" + number(count) + files + b"\x00\x00"
    return start_header(len(packed), header) + packed + header

def start_header(offset, header):
    tail = struct.pack("<QQI", offset, len(header), zlib.crc32(header))
    return (b"7z\xBC\xAF\x27\x1C\x00\x04" + struct.pack("<I", zlib.crc32(tail))
            + tail)

def write(name, body):
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)

first = ("first.txt", b"written before the bad entry\n")
hostile = {
    "dotdot_slash": "../evil.txt",
    "dotdot_backslash": "..\\evil.txt",
    "dotdot_inner": "sub/../../evil.txt",
    "dotdot_padded": "sub\\.. \\..\\evil.txt",
    "drive_relative": "C:evil.txt",
    "drive_absolute": "C:\\evil.txt",
    "rooted_slash": "/evil.txt",
    "rooted_backslash": "\\evil.txt",
    "unc": "\\\\server\\share\\evil.txt",
    "long_path_prefix": "\\\\?\\C:\\evil.txt",
    "colon_stream": "sub/file.txt:stream",
    "device": "sub/NUL",
    "device_extension": "com1.txt",
    "empty_name": "",
}
for case, name in hostile.items():
    write("hostile_%s.7z" % case, archive([first, (name, b"evil\n")]))
# A folder entry with a hostile name.
write("hostile_folder.7z", archive([first, ("../evil_folder", None)]))
# Well-formed: the crafted archives' reference.
write("stored.7z", archive([first, ("sub", None), ("sub/empty.txt", b""),
                            ("sub/second.txt", b"second\n")]))
# A checksum that does not match the data.
write("bad_crc.7z", archive([first], crcs=[zlib.crc32(first[1]) ^ 1]))
# A block that claims to unpack to more than it holds.
write("wrong_unpack_size.7z",
      archive([first], unpack_sizes=[len(first[1]) + 9]))
# A pack stream that runs past the end of the file.
write("pack_past_end.7z", archive([first], packed=first[1][:5]))
# A first block that is fine, then one that claims 1 GiB + 1 bytes.
write("huge_block.7z",
      archive([first, ("huge.bin", b"x" * 16)],
              unpack_sizes=[len(first[1]), (1 << 30) + 1]))
# A packed header that claims to unpack to 1 GiB + 1 bytes.
encoded = b"\x17" + streams_info([16], [(1 << 30) + 1])
write("huge_header.7z", start_header(16, encoded) + b"h" * 16 + encoded)
# A name list that claims more bytes than the header holds, and one whose
# last name has no end.
write("names_overrun.7z", archive([first], names_size=4000))
write("names_unterminated.7z",
      archive([first, ("a", b"a")],
              names="first.txt\0a".encode("utf-16-le")))
# A million entries declared, three described.
write("many_declared.7z",
      archive([("e%d" % i, b"") for i in range(3)], num_files=1000000))
# Thousands of empty files: a valid archive.
write("many_empty.7z",
      archive([("empty/e%04d" % i, b"") for i in range(2000)]))
PY
(cd 7z/tree && 7zz a -bd -t7z -m0=LZMA2 -ms=on ../solid.7z . >/dev/null &&
  7zz a -bd -t7z -m0=LZMA2 -ms=off ../non_solid.7z . >/dev/null &&
  7zz a -bd -t7z -m0=LZMA2 -ms=2f ../blocks.7z . >/dev/null &&
  7zz a -bd -t7z -mf=BCJ -m0=LZMA2 -ms=on ../bcj.7z . >/dev/null &&
  7zz a -bd -t7z -m0=LZMA2 -mtm=off ../no_mtime.7z . >/dev/null &&
  7zz a -bd -t7z -m0=LZMA2 ../parents.7z data/deep/er/nested.bin \
    lib/base.dll >/dev/null &&
  # A plain header that the randomized test can change and re-checksum.
  7zz a -bd -t7z -m0=LZMA2 -mhc=off ../small.7z readme.txt bin/empty.dat \
    data >/dev/null)
(cd 7z/big && 7zz a -bd -t7z -m0=LZMA2 ../big_block.7z pattern.bin >/dev/null)
rm -rf 7z/big

# Package fetcher.
# The sample package (built beside the setup executable) as a 7z archive, a
# small archive with a nested folder, and a file that is no archive but
# starts with the 7z signature. The package installers are the setup
# executable with the sample package appended: unsigned, signed by the
# maker, by another publisher, and the maker's with a payload byte changed
# after signing.
sample="$(cd "$(dirname "$executable")/sample_package" && pwd)"
(cd "$sample" && 7zz a -bd -bso0 -bsp0 -mx=1 "$out/sample_package.7z" .)
mkdir -p small/docs
printf 'readme\r\n' >small/readme.txt
printf 'guide' >small/docs/guide.txt
(cd small && 7zz a -bd -bso0 -bsp0 "$out/small.7z" .)
python3 - <<'PY'
signature = bytes([0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C])
open("broken.7z", "wb").write(signature + bytes(range(256)) * 4)
PY
python3 "$append" plain.exe sample_package.7z package_installer.exe
sign_as maker package_installer.exe package_installer_maker.exe
sign_as another package_installer.exe package_installer_another.exe
python3 - <<'PY'
data = bytearray(open("package_installer_maker.exe", "rb").read())
data[len(data) // 2] ^= 0x01
open("package_installer_tampered.exe", "wb").write(bytes(data))
PY

# Additional files.
# Packages with a list of files, ended by a line break and without one, a
# folder and a name longer than 8.3 beside it.
mkdir -p listed/locales
printf 'setup' >listed/setup.exe
printf 'en' >listed/locales/en.txt
printf 'resources' >listed/resources.pak
printf 'setup.exe\r\n' >listed/files_list
(cd listed && 7zz a -bd -bso0 -bsp0 "$out/listed.7z" .)
printf 'setup.exe' >listed/files_list
(cd listed && 7zz a -bd -bso0 -bsp0 "$out/listed_without_break.7z" .)
