#!/usr/bin/env python3
"""Draws the setup executable's artwork from simple shapes.

Writes, beside this script:
  logo.png           the mark and the word "ZORVI" on a transparent ground
  error_overlay.png  a red disc with a white exclamation mark
  background.jpg     a soft light gradient with a few discs, the main
                     window's background
  installer.ico      the program's icon at 16, 32 and 48 pixels

Only the standard library is used (PNG through zlib, a small baseline JPEG
encoder, ICO with 32-bit bitmaps), so the output is the same on every
machine. The files are committed: the build needs no image tool. Run it
again after changing a shape:

  python3 desktop/windows/installer/setup/images/make_images.py
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The brand's red, its darker shade, and the text colour.
RED = (0xE5, 0x39, 0x35)
DARK_RED = (0xB7, 0x1C, 0x1C)
WHITE = (0xFF, 0xFF, 0xFF)
SLATE = (0x2B, 0x34, 0x40)


class Canvas:
    """Straight (not premultiplied) RGBA floats, 0..1, row by row."""

    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(fill) for _ in range(width * height)]

    def paint(self, distance, colour, alpha=1.0, box=None):
        """Paints where |distance| (a signed distance in pixels, negative
        inside) says, anti-aliased over one pixel at the edge. |colour| is an
        RGB triple or a function of (x, y) giving one."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(
            self.height, int(math.ceil(y1)))
        for y in range(y0, y1):
            for x in range(x0, x1):
                px, py = x + 0.5, y + 0.5
                coverage = min(1.0, max(0.0, 0.5 - distance(px, py)))
                if coverage <= 0:
                    continue
                rgb = colour(px, py) if callable(colour) else colour
                self._over(x, y, [c / 255.0 for c in rgb], alpha * coverage)

    def _over(self, x, y, rgb, a):
        pixel = self.pixels[y * self.width + x]
        below = pixel[3]
        out = a + below * (1 - a)
        if out <= 0:
            return
        for i in range(3):
            pixel[i] = (rgb[i] * a + pixel[i] * below * (1 - a)) / out
        pixel[3] = out

    def rgba_bytes(self, row):
        data = bytearray()
        for pixel in self.pixels[row * self.width:(row + 1) * self.width]:
            data.extend(round(min(1.0, max(0.0, c)) * 255) for c in pixel)
        return bytes(data)


# Signed distances of shapes (negative inside), in pixels.

def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def distance(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(dx, 0), max(dy, 0))
        return outside + min(max(dx, dy), 0) - r
    return distance


def strokes(polylines, width):
    """Lines of |width| with round ends and joins through the points."""
    segments = []
    for line in polylines:
        segments.extend(zip(line, line[1:]))
    r = width / 2

    def distance(x, y):
        best = float("inf")
        for (ax, ay), (bx, by) in segments:
            vx, vy = bx - ax, by - ay
            length2 = vx * vx + vy * vy
            t = 0.0 if length2 == 0 else max(
                0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / length2))
            best = min(best, math.hypot(x - ax - t * vx, y - ay - t * vy))
        return best - r
    return distance


def arc(cx, cy, rx, ry, start, end, steps=16):
    """Points on an elliptic arc; angles in degrees, 0 = right, 90 = down."""
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps)))
            for i in range(steps + 1)]


# A stroke alphabet for the few letters needed, in a box one unit high:
# (width, polylines).
LETTERS = {
    "Z": (0.72, [[(0, 0), (0.72, 0), (0, 1), (0.72, 1)]]),
    "O": (0.86, [arc(0.43, 0.5, 0.43, 0.5, 0, 360, 48)]),
    "R": (0.7, [[(0, 1), (0, 0), (0.4, 0)] + arc(0.4, 0.26, 0.27, 0.26, -90, 90)
                + [(0.4, 0.52), (0, 0.52)], [(0.34, 0.52), (0.7, 1)]]),
    "V": (0.8, [[(0, 0), (0.4, 1), (0.8, 0)]]),
    "I": (0.0, [[(0, 0), (0, 1)]]),
}


def word(text, left, top, height, spacing):
    """The polylines of |text| in the stroke alphabet, and its width."""
    lines, x = [], left
    for letter in text:
        width, letter_lines = LETTERS[letter]
        lines.extend([(x + px * height, top + py * height) for px, py in line]
                     for line in letter_lines)
        x += width * height + spacing
    return lines, x - spacing - left


def vertical_gradient(top, bottom, y0, y1):
    def colour(x, y):
        t = min(1.0, max(0.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return colour


def draw_mark(canvas, x, y, size):
    """The red rounded square with a white Z: the logo's mark and the icon."""
    canvas.paint(rounded_rect(x, y, x + size, y + size, size * 0.22),
                 vertical_gradient(RED, DARK_RED, y, y + size))
    inset, stroke = size * 0.28, max(1.6, size * 0.12)
    z = LETTERS["Z"][1][0]
    span = size - 2 * inset
    canvas.paint(strokes([[(x + size / 2 + (px / 0.72 - 0.5) * span,
                            y + inset + py * span) for px, py in z]], stroke),
                 WHITE, box=(x, y, x + size, y + size))


def make_logo():
    canvas = Canvas(180, 60)
    draw_mark(canvas, 6, 8, 44)
    lines, _ = word("ZORVI", 62, 17, 26, 8)
    canvas.paint(strokes(lines, 4.6), SLATE)
    return canvas


def make_error_overlay():
    canvas = Canvas(40, 40)
    # A white rim keeps the disc visible on red or dark ground.
    canvas.paint(disc(20, 20, 19), WHITE)
    canvas.paint(disc(20, 20, 17.5),
                 vertical_gradient(RED, DARK_RED, 2.5, 37.5))
    canvas.paint(strokes([[(20, 10), (20, 22.5)]], 5), WHITE)
    canvas.paint(disc(20, 29.5, 2.8), WHITE)
    return canvas


def make_background():
    width, height = 520, 360
    canvas = Canvas(width, height)
    canvas.paint(lambda x, y: -1,
                 vertical_gradient((0xF8, 0xFA, 0xFD), (0xE4, 0xEB, 0xF3),
                                   0, height))
    canvas.paint(disc(500, 380, 170), (0xD3, 0xDF, 0xEE), 0.55)
    canvas.paint(disc(400, 420, 120), (0xC9, 0xD7, 0xE9), 0.35)
    canvas.paint(disc(505, 25, 85), (0xFB, 0xDE, 0xDB), 0.45)
    ring = disc(40, 345, 60)
    canvas.paint(lambda x, y: abs(ring(x, y)) - 5, (0xD9, 0xE3, 0xEF), 0.6)
    return canvas


def png_bytes(canvas):
    raw = b"".join(b"\0" + canvas.rgba_bytes(row)
                   for row in range(canvas.height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0,
                         0)  # 8 bits, RGBA, deflate, no filter, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """An icon file of 32-bit bitmaps (bottom-up BGRA and an AND mask)."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for canvas in images:
        size = canvas.width
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0,
                             0, 0, 0, 0)
        xor = bytearray()
        mask_stride = (size + 31) // 32 * 4
        mask = bytearray()
        for row in reversed(range(size)):
            rgba = canvas.rgba_bytes(row)
            bits = bytearray(mask_stride)
            for x in range(size):
                r, g, b, a = rgba[4 * x:4 * x + 4]
                xor.extend((b, g, r, a))
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask.extend(bits)
        blob = header + bytes(xor) + bytes(mask)
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0,
                                   1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return (struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) +
            b"".join(blobs))


# Baseline JPEG: 8x8 DCT, YCbCr without subsampling, Huffman tables built
# for the image itself (the procedure of the JPEG standard's annex K.2).

LUMA_QUANT = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_QUANT = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32


def zigzag_order():
    order = []
    for s in range(15):
        cells = [(y, s - y) for y in range(8) if 0 <= s - y < 8]
        order.extend(cells if s % 2 else reversed(cells))
    return [y * 8 + x for y, x in order]


ZIGZAG = zigzag_order()
DCT = [[(math.sqrt(0.5) if u == 0 else 1.0) / 2 *
        math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)]
       for u in range(8)]


def scaled(table, quality):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, int((q * scale + 50) // 100))) for q in table]


def fdct(block):
    rows = [[sum(DCT[u][x] * block[y * 8 + x] for x in range(8))
             for u in range(8)] for y in range(8)]
    return [sum(DCT[v][y] * rows[y][u] for y in range(8))
            for v in range(8) for u in range(8)]


def magnitude(value):
    size = abs(value).bit_length()
    return size, (value if value >= 0 else value + (1 << size) - 1)


def block_symbols(coefficients, previous_dc):
    """(symbol, size, bits) of one block: the DC difference, then AC runs."""
    dc = coefficients[0]
    size, bits = magnitude(dc - previous_dc)
    out = [("dc", size, size, bits)]
    run = 0
    last = max([i for i in range(1, 64) if coefficients[i]], default=0)
    for i in range(1, last + 1):
        if coefficients[i] == 0:
            run += 1
            continue
        while run > 15:
            out.append(("ac", 0xF0, 0, 0))
            run -= 16
        size, bits = magnitude(coefficients[i])
        out.append(("ac", run << 4 | size, size, bits))
        run = 0
    if last < 63:
        out.append(("ac", 0x00, 0, 0))
    return out


def huffman_table(frequencies):
    """(bits counts for lengths 1..16, symbols in code order)."""
    freq = dict(frequencies)
    freq[256] = 1  # Reserves the all-ones code.
    # Code lengths by repeatedly joining the two rarest groups.
    groups = [[f, [s]] for s, f in freq.items()]
    length = {s: 0 for s in freq}
    while len(groups) > 1:
        groups.sort(key=lambda g: (g[0], min(g[1])))
        a, b = groups.pop(0), groups.pop(0)
        for s in a[1] + b[1]:
            length[s] += 1
        groups.append([a[0] + b[0], a[1] + b[1]])
    bits = [0] * 33
    for s in freq:
        bits[max(1, length[s])] += 1
    for i in range(32, 16, -1):
        while bits[i] > 0:
            j = i - 2
            while bits[j] == 0:
                j -= 1
            bits[i] -= 2
            bits[i - 1] += 1
            bits[j + 1] += 2
            bits[j] -= 1
    i = 16
    while bits[i] == 0:
        i -= 1
    bits[i] -= 1  # Drops the reserved code again.
    ordered = sorted(frequencies, key=lambda s: (-frequencies[s], s))
    return bits[1:17], ordered


def canonical_codes(bits, symbols):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.data = bytearray()
        self.value = 0
        self.count = 0

    def write(self, value, count):
        self.value = self.value << count | (value & ((1 << count) - 1))
        self.count += count
        while self.count >= 8:
            self.count -= 8
            byte = self.value >> self.count & 0xFF
            self.data.append(byte)
            if byte == 0xFF:
                self.data.append(0)  # Byte stuffing.
        self.value &= (1 << self.count) - 1

    def flush(self):
        if self.count:
            self.write((1 << (8 - self.count)) - 1, 8 - self.count)


def jpeg_bytes(canvas, quality=90):
    width, height = canvas.width, canvas.height
    assert width % 8 == 0 and height % 8 == 0
    tables = [scaled(LUMA_QUANT, quality), scaled(CHROMA_QUANT, quality)]
    planes = [[0.0] * (width * height) for _ in range(3)]
    for y in range(height):
        rgba = canvas.rgba_bytes(y)
        for x in range(width):
            r, g, b = rgba[4 * x:4 * x + 3]
            i = y * width + x
            planes[0][i] = 0.299 * r + 0.587 * g + 0.114 * b - 128
            planes[1][i] = -0.168736 * r - 0.331264 * g + 0.5 * b
            planes[2][i] = 0.5 * r - 0.418688 * g - 0.081312 * b

    # Pass one: the symbols of every block, interleaved Y, Cb, Cr.
    stream, previous = [], [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for c in range(3):
                block = [planes[c][(by + y) * width + bx + x]
                         for y in range(8) for x in range(8)]
                dct = fdct(block)
                table = tables[min(c, 1)]
                quantised = [int(round(dct[ZIGZAG[k]] / table[ZIGZAG[k]]))
                             for k in range(64)]
                stream.append((min(c, 1),
                               block_symbols(quantised, previous[c])))
                previous[c] = quantised[0]

    # Pass two: Huffman tables from the counts, then the entropy data.
    counts = {(kind, t): {} for kind in ("dc", "ac") for t in (0, 1)}
    for t, symbols in stream:
        for kind, symbol, _, _ in symbols:
            table = counts[(kind, t)]
            table[symbol] = table.get(symbol, 0) + 1
    huffman = {key: huffman_table(value) for key, value in counts.items()}
    codes = {key: canonical_codes(*value) for key, value in huffman.items()}
    writer = BitWriter()
    for t, symbols in stream:
        for kind, symbol, size, bits in symbols:
            code, length = codes[(kind, t)][symbol]
            writer.write(code, length)
            if size:
                writer.write(bits, size)
    writer.flush()

    def segment(marker, payload):
        return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload

    out = b"\xFF\xD8"
    out += segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
    for index, table in enumerate(tables):
        out += segment(0xDB, bytes([index]) + bytes(table[z] for z in ZIGZAG))
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) +
                   bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    for (kind, t), (bits, symbols) in sorted(huffman.items()):
        table_class = 0 if kind == "dc" else 1
        out += segment(0xC4, bytes([table_class << 4 | t]) + bytes(bits) +
                       bytes(symbols))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    return out + bytes(writer.data) + b"\xFF\xD9"


def make_icon_images():
    images = []
    for size in (16, 32, 48):
        canvas = Canvas(size, size)
        draw_mark(canvas, 0, 0, size)
        images.append(canvas)
    return images


def main():
    outputs = {
        "logo.png": png_bytes(make_logo()),
        "error_overlay.png": png_bytes(make_error_overlay()),
        "background.jpg": jpeg_bytes(make_background()),
        "installer.ico": ico_bytes(make_icon_images()),
    }
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
