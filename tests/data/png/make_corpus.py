#!/usr/bin/python3
"""Writes the PNG conformance corpus of the image reader tests.

Two independent sources: Pillow (its own encoder with adaptive filters) and a small writer here
that covers what Pillow cannot write: 16-bit colour, grey at 2 and 4 bits, Adam7 interlacing,
chosen filter types and image data split over several IDAT chunks. The tests compare the reader
with libpng on every file, so this writer needs no other check.

x_engine_export_held_rows.png is one of the engine's own brushes (tools/make_brushes), kept
because its deflate data makes a streaming inflate hold rows back after the last input byte.

Run with /usr/bin/python3 (the one with Pillow) from this folder.
"""
import random
import struct
import zlib

from PIL import Image

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """samples: flat list of sample values of one row."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        group = samples[i:i + per]
        for k, v in enumerate(group):
            byte |= v << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(ftype, row, prev, bpp):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][ftype]
        out[i] = (x - pred) & 0xFF
    return bytes(out)


def choose(strategy, y, row, prev, bpp):
    if strategy == "cycle":
        return y % 5
    if strategy == "adaptive":  # the usual minimum-sum-of-absolute-differences heuristic
        def cost(t):
            return sum(v if v < 128 else 256 - v for v in filter_row(t, row, prev, bpp))
        return min(range(5), key=cost)
    return {"none": 0, "sub": 1, "up": 2, "avg": 3, "paeth": 4}[strategy]


def encode_rows(rows, depth, channels, strategy, y_offset=0):
    bpp = max(1, channels * depth // 8)
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for y, row in enumerate(rows):
        t = choose(strategy, y + y_offset, row, prev, bpp)
        out.append(t)
        out += filter_row(t, row, prev, bpp)
        prev = row
    return bytes(out)


def write_png(name, w, h, ctype, depth, pixels, interlace=0, strategy="cycle", idat_size=None,
              plte=None, trns=None, level=6, extra_chunks=()):
    """pixels[y][x] is a tuple of samples."""
    ch = CHANNELS[ctype]
    raw = bytearray()
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            pw = (w - x0 + dx - 1) // dx if w > x0 else 0
            ph = (h - y0 + dy - 1) // dy if h > y0 else 0
            if not pw or not ph:
                continue
            rows = [pack_row([s for x in range(x0, w, dx) for s in pixels[y][x]], depth) for y in range(y0, h, dy)]
            raw += encode_rows(rows, depth, ch, strategy)
    else:
        rows = [pack_row([s for x in range(w) for s in pixels[y][x]], depth) for y in range(h)]
        raw += encode_rows(rows, depth, ch, strategy)
    data = zlib.compress(bytes(raw), level)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, interlace))
    for c in extra_chunks:
        out += c
    if plte is not None:
        out += chunk(b"PLTE", bytes(v for rgb in plte for v in rgb))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    step = idat_size or len(data) or 1
    for i in range(0, max(len(data), 1), step):
        out += chunk(b"IDAT", data[i:i + step])
    out += chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(out)


def photo(w, h, rnd, maxv, ch, seed_shift=0):
    """Smooth gradients with a little noise: every filter type earns its keep."""
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            s = []
            for c in range(ch):
                base = (x * (c + 3) * 7 + y * (5 - c) * 9 + seed_shift * 31) % 256
                v = (base + rnd.randint(-6, 6)) % 256
                if maxv > 255:
                    v = (v << 8) | rnd.randint(0, 255)
                elif maxv < 255:
                    v = v * (maxv + 1) // 256
                s.append(v)
            row.append(tuple(s))
        px.append(row)
    return px


def own_writer_files(rnd):
    combos = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
              (4, 8), (4, 16), (6, 8), (6, 16)]
    names = {0: "grey", 2: "rgb", 3: "pal", 4: "greyalpha", 6: "rgba"}
    sizes = [(13, 11), (37, 9)]
    for ctype, depth in combos:
        ch = CHANNELS[ctype]
        for interlace in (0, 1):
            w, h = sizes[interlace]
            px = photo(w, h, rnd, (1 << depth) - 1, ch, depth + ctype)
            plte = None
            if ctype == 3:
                n = 1 << depth
                plte = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(n)]
            write_png(f"w_{names[ctype]}{depth}_{'adam7' if interlace else 'flat'}.png", w, h, ctype, depth, px,
                      interlace=interlace, strategy="cycle", idat_size=37 if interlace else None, plte=plte)
    # Each filter type alone, on the common 8-bit layouts.
    for strategy in ("sub", "up", "avg", "paeth", "adaptive"):
        for ctype in (2, 6, 4):
            px = photo(29, 17, rnd, 255, CHANNELS[ctype], len(strategy))
            write_png(f"w_{names[ctype]}8_{strategy}.png", 29, 17, ctype, 8, px, strategy=strategy)
    px = photo(31, 13, rnd, 65535, 4, 3)
    write_png("w_rgba16_paeth_adam7.png", 31, 13, 6, 16, px, interlace=1, strategy="paeth")
    # Sizes where some Adam7 passes are empty.
    for w, h in ((1, 1), (2, 3), (5, 1), (1, 9)):
        px = photo(w, h, rnd, 255, 3, w * 10 + h)
        write_png(f"w_rgb8_adam7_{w}x{h}.png", w, h, 2, 8, px, interlace=1, strategy="paeth")
    # One IDAT byte at a time, and ancillary chunks (tRNS among them) to be skipped.
    px = photo(11, 5, rnd, 255, 4, 7)
    write_png("w_rgba8_idat1.png", 11, 5, 6, 8, px, idat_size=1, strategy="adaptive")
    pal = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(16)]
    px = photo(19, 7, rnd, 15, 1, 2)
    write_png("w_pal4_trns.png", 19, 7, 3, 4, px, plte=pal, trns=bytes(range(0, 160, 10)),
              extra_chunks=[chunk(b"gAMA", struct.pack(">I", 45455)), chunk(b"tEXt", b"Comment\x00corpus")])
    px = photo(9, 6, rnd, 255, 1, 5)
    write_png("w_grey8_trns.png", 9, 6, 0, 8, px, trns=struct.pack(">H", px[0][0][0]))


def pillow_files(rnd):
    w, h = 47, 23
    rgba = Image.new("RGBA", (w, h))
    rgba.putdata([tuple(p) for row in photo(w, h, rnd, 255, 4, 11) for p in row])
    rgba.save("p_rgba.png")
    rgba.convert("RGB").save("p_rgb.png", optimize=True)
    rgba.convert("LA").save("p_greyalpha.png")
    rgba.convert("L").save("p_grey.png")
    rgba.convert("1").save("p_grey1.png")
    for bits in (1, 2, 4, 8):
        rgba.convert("RGB").quantize(colors=1 << bits).save(f"p_pal{bits}.png", bits=bits)
    grey16 = Image.new("I;16", (w, h))
    grey16.putdata([(x * 1400 + y * 977) % 65536 for y in range(h) for x in range(w)])
    grey16.save("p_grey16.png")
    # A larger photo-like image: Pillow's adaptive filters lean on Paeth here.
    big = Image.new("RGB", (96, 64))
    big.putdata([tuple(p) for row in photo(96, 64, rnd, 255, 3, 13) for p in row])
    big.save("p_rgb_photo.png")


if __name__ == "__main__":
    rnd = random.Random(20240611)
    own_writer_files(rnd)
    pillow_files(rnd)
