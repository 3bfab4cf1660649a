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

# Package fetcher.
