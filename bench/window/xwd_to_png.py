#!/usr/bin/env python3
"""xwd_to_png.py IN.xwd OUT.png: a window dump of `xwd` (ZPixmap, 24 or 32 bits a pixel, as a
TrueColor X server writes it) as an RGB PNG, with the standard library only."""
import struct
import sys
import zlib


def main(source, target):
    data = open(source, "rb").read()
    header = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask,
     green_mask, blue_mask, _bits_rgb, _map_entries, colour_count) = header[:20]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit(f"{source}: only ZPixmap dumps of 24 or 32 bits a pixel are read")
    pixels_at = header_size + colour_count * 12
    step = bits_per_pixel // 8
    shifts = [(mask & -mask).bit_length() - 1 for mask in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[pixels_at + y * bytes_per_line: pixels_at + y * bytes_per_line + width * step]
        out = bytearray(b"\0")  # PNG filter type 0 for the row
        for x in range(width):
            value = int.from_bytes(line[x * step:(x + 1) * step], "big" if byte_order else "little")
            out += bytes(((value >> s) & 0xFF) for s in shifts)
        rows.append(bytes(out))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
    open(target, "wb").write(png)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: xwd_to_png.py IN.xwd OUT.png")
    main(sys.argv[1], sys.argv[2])
