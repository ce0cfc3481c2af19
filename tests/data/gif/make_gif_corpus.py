#!/usr/bin/python3
"""Generates the GIF test files and their reference pixels.

Files named p_* are written by Pillow's own GIF encoder; files named h_* are assembled here
(with a plain LZW encoder) for the layouts Pillow does not write, such as a local colour table on
the first image, an image placed inside a larger screen, or an application extension whose data
holds the bytes of an image separator. Every reference is Pillow's decoding of the file,
converted to RGBA and cropped to the image's rectangle, stored zlib-compressed as <name>.rgba.z;
manifest.txt lists "name width height".

Run with the Python that has Pillow: /usr/bin/python3 make_gif_corpus.py
"""
import os
import random
import struct
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def lzw_encode(indices, min_code_size, clear_first=True, clear_when_full=True, codes_before_clear=0):
    """Plain GIF LZW (variable code size, early change), returning the packed bytes.

    Once all 4096 codes are defined, a clear code follows after codes_before_clear more codes
    sent with the full table (at once by default); without clear_when_full none follows, and the
    table stays full to the end (the deferred clear that GIF89a allows).
    """
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def put(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, clear + 2, min_code_size + 1

    table, next_code, size = reset()
    full_codes = 0
    if clear_first:
        put(clear, size)
    current = ()
    for ix in indices:
        candidate = current + (ix,)
        if candidate in table:
            current = candidate
            continue
        put(table[current], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            # The decoder defines each entry one code later, so it widens one code later too.
            if next_code - 1 == (1 << size) and size < 12:
                size += 1
        elif clear_when_full:
            full_codes += 1
            if full_codes > codes_before_clear:
                put(clear, size)
                table, next_code, size = reset()
                full_codes = 0
        current = (ix,)
    if current:
        put(table[current], size)
        # The decoder defines one more entry on reading that code, and may widen the end code.
        if next_code == (1 << size) and size < 12:
            size += 1
    put(end, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data, block=255):
    out = bytearray()
    for i in range(0, len(data), block):
        chunk = data[i:i + block]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def table_bytes(colours, size_field):
    entries = 2 << size_field
    flat = bytearray()
    for i in range(entries):
        flat += bytes(colours[i] if i < len(colours) else (0, 0, 0))
    return bytes(flat)


def assemble(screen, image_rect, indices, min_code_size, global_colours=None, global_field=0,
             local_colours=None, local_field=0, background=0, interlace=False, before_image=b"",
             version=b"89a", lzw=None, block=255):
    sw, sh = screen
    x, y, w, h = image_rect
    g = bytearray(b"GIF" + version)
    packed = 0
    if global_colours is not None:
        packed = 0x80 | (7 << 4) | global_field
    g += struct.pack("<HHBBB", sw, sh, packed, background, 0)
    if global_colours is not None:
        g += table_bytes(global_colours, global_field)
    g += before_image
    g += b","
    ipacked = (0x40 if interlace else 0)
    if local_colours is not None:
        ipacked |= 0x80 | local_field
    g += struct.pack("<HHHHB", x, y, w, h, ipacked)
    if local_colours is not None:
        g += table_bytes(local_colours, local_field)
    if lzw is None:
        rows = [indices[r * w:(r + 1) * w] for r in range(h)]
        if interlace:
            order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
            rows = [rows[r] for r in order]
        lzw = lzw_encode([i for row in rows for i in row], min_code_size)
    g.append(min_code_size)
    g += sub_blocks(lzw, block)
    g += b";"
    return bytes(g)


def graphic_control(transparent=None):
    packed = 1 if transparent is not None else 0
    return b"\x21\xF9\x04" + bytes([packed, 0, 0, transparent or 0, 0])


manifest = []


def reference(name):
    path = os.path.join(HERE, name + ".gif")
    with Image.open(path) as im:
        im.seek(0)
        rect = im.tile[0][1] if im.tile else (0, 0) + im.size
        im.load()
        rgba = im.convert("RGBA").crop(rect)
    with open(os.path.join(HERE, name + ".rgba.z"), "wb") as f:
        f.write(zlib.compress(rgba.tobytes(), 9))
    manifest.append("%s %d %d" % (name, rgba.size[0], rgba.size[1]))


def pillow_file(name, w, h, colours, pattern, **save):
    im = Image.new("P", (w, h))
    pal = []
    rng = random.Random(len(name) * 7919 + colours)
    for i in range(colours):
        pal += [rng.randrange(256), rng.randrange(256), rng.randrange(256)]
    im.putpalette(pal)
    im.putdata([pattern(x, y, rng) % colours for y in range(h) for x in range(w)])
    im.save(os.path.join(HERE, name + ".gif"), **save)
    reference(name)


def hand_file(name, data, indices=None):
    with open(os.path.join(HERE, name + ".gif"), "wb") as f:
        f.write(data)
    reference(name)
    if indices is not None:
        # The encoder here is checked too: Pillow must read back the very indices it was given.
        with Image.open(os.path.join(HERE, name + ".gif")) as im:
            assert list(im.getdata()) == list(indices), name


def main():
    stripes = lambda x, y, r: (x // 3 + y // 2)
    noise = lambda x, y, r: r.randrange(256)
    blocky = lambda x, y, r: (x * 7 + y * 13) // 5 + (r.randrange(3) == 0)
    # Colour counts give minimum code sizes 2, 2, 3, 4, 5, 7 and 8.
    pillow_file("p_pal2_flat", 19, 7, 2, stripes, interlace=False)
    pillow_file("p_pal4_flat", 33, 17, 4, blocky, interlace=False)
    pillow_file("p_pal8_interlaced", 21, 35, 8, blocky, interlace=True)
    pillow_file("p_pal16_interlaced", 40, 37, 16, stripes, interlace=True)
    pillow_file("p_pal32_flat", 31, 29, 32, blocky, interlace=False)
    pillow_file("p_pal128_interlaced", 17, 18, 128, blocky, interlace=True)
    # Enough incompressible pixels to fill the code table several times over.
    pillow_file("p_pal256_noise", 90, 60, 256, noise, interlace=False)
    pillow_file("p_pal256_noise_interlaced", 45, 50, 256, noise, interlace=True)
    pillow_file("p_transparent3", 12, 9, 8, blocky, interlace=False, transparency=3)
    pillow_file("p_gif87", 10, 4, 4, stripes, interlace=False)

    rng = random.Random(5)
    glob = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
    local = [(10 * i, 255 - 20 * i, (37 * i) % 256) for i in range(8)]
    # A 3 x 2 image at (5, 7) on a 20 x 20 screen, with a local table replacing the global one.
    hand_file("h_local_offset", assemble((20, 20), (5, 7, 3, 2), [0, 1, 2, 5, 6, 7], 3,
                                         global_colours=glob, global_field=1, local_colours=local,
                                         local_field=2, background=1))
    # Only a local table; interlaced 1 x 10.
    hand_file("h_local_interlaced", assemble((1, 10), (0, 0, 1, 10), list(range(10)), 4,
                                             local_colours=[(i * 16, i, 255 - i) for i in range(16)],
                                             local_field=3, interlace=True))
    # Minimum code size 8 for a 4-entry table.
    idx = [rng.randrange(4) for _ in range(23 * 11)]
    hand_file("h_code8_small_table", assemble((23, 11), (0, 0, 23, 11), idx, 8, global_colours=glob,
                                              global_field=1))
    # A comment, an application extension whose loop count is 44 (the image separator's byte)
    # and then the graphic-control block naming index 3 transparent.
    extras = (b"\x21\xFE" + sub_blocks(b"made by the test generator, with a ',' and a '!'") +
              b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x2C\x00\x00" + graphic_control(3))
    idx = [(x + y) % 8 for y in range(6) for x in range(9)]
    hand_file("h_extensions", assemble((9, 6), (0, 0, 9, 6), idx, 3, global_colours=local, global_field=2,
                                       before_image=extras))
    # Short data sub-blocks of odd lengths.
    idx = [rng.randrange(16) for _ in range(30 * 20)]
    hand_file("h_small_blocks", assemble((30, 20), (0, 0, 30, 20), idx, 4, global_colours=local * 2,
                                         global_field=3, block=7))

    # Pillow writes every file with minimum code size 8; these cover the smaller sizes, the
    # largest with enough pixels to fill the code table and clear it.
    for bits, (w, h), interlace in ((2, (13, 9), False), (5, (70, 64), False), (6, (25, 31), True),
                                    (7, (16, 16), False)):
        colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(1 << bits)]
        idx = [rng.randrange(1 << bits) for _ in range(w * h)]
        hand_file("h_code%d%s" % (bits, "_interlaced" if interlace else ""),
                  assemble((w, h), (0, 0, w, h), idx, bits, global_colours=colours, global_field=bits - 1,
                           interlace=interlace))

    # Noise at 256 colours fills the code table after about 3,800 codes. In the first file the
    # encoder never clears it and sends 12-bit codes to the end; in the second the clear code
    # comes 300 codes after the table filled.
    noise_colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
    idx = [rng.randrange(256) for _ in range(100 * 60)]
    hand_file("h_noise256_full_table", assemble((100, 60), (0, 0, 100, 60), idx, 8, global_colours=noise_colours,
                                                global_field=7, lzw=lzw_encode(idx, 8, clear_when_full=False)),
              idx)
    hand_file("h_noise256_late_clear", assemble((100, 60), (0, 0, 100, 60), idx, 8, global_colours=noise_colours,
                                                global_field=7, lzw=lzw_encode(idx, 8, codes_before_clear=300)),
              idx)

    with open(os.path.join(HERE, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
