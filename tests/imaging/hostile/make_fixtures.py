#!/usr/bin/env python3
"""Writes the small hostile files of this folder: each declares far more
than it holds. Run it again only to change them; the files are committed."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def tiff(entries, tail=b""):
    """A little-endian TIFF with one IFD at offset 8; entries are
    (tag, type, count, value) with values that fit in four bytes."""
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in sorted(entries):
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, count) + packed
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8) + ifd + tail


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


# 2097204 x 53, 8-bit grey, a compression no reader knows, one tiny strip.
header = 8 + 2 + 10 * 12 + 4
write("tiff-unknown-compression.tif", tiff([
    (256, 4, 1, 2097204), (257, 4, 1, 53), (258, 3, 1, 8), (259, 3, 1, 34999),
    (262, 3, 1, 1), (273, 4, 1, header), (277, 3, 1, 1), (278, 4, 1, 53),
    (279, 4, 1, 20), (284, 3, 1, 1)], b"\x55" * 20))

# 16 x 16 RGB page in tiles of 209728 x 209728: reading a tile through the
# RGBA interface would need about 132 GB.
write("tiff-huge-tile.tif", tiff([
    (256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (259, 3, 1, 5),
    (262, 3, 1, 2), (277, 3, 1, 3), (284, 3, 1, 1),
    (322, 4, 1, 209728), (323, 4, 1, 209728), (324, 4, 1, 8 + 2 + 11 * 12 + 4), (325, 4, 1, 16)],
    b"\x80" * 16))

# An RGB page of 60000 x 60000 pixels in one LZW strip (10 GB).
write("tiff-huge-strip.tif", tiff([
    (256, 4, 1, 60000), (257, 4, 1, 60000), (258, 3, 1, 8), (259, 3, 1, 5),
    (262, 3, 1, 2), (273, 4, 1, 8 + 2 + 10 * 12 + 4), (277, 3, 1, 3), (278, 4, 1, 60000),
    (279, 4, 1, 16), (284, 3, 1, 1)], b"\x80" * 16))


def bmp_rle(width, height, body):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(body), 2835, 2835, 2, 0)
    palette = b"\0\0\0\0\xff\xff\xff\0"
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) + info + palette + body


# 33,555,071 x 3 RLE8: a few runs, then the end of the bitmap.
write("bmp-rle-wide.bmp", bmp_rle(33555071, 3, b"\xff\x01" * 60 + b"\x00\x01"))


def emf(bounds, frame, records, device=(1024, 768), millimetres=(320, 240)):
    body = b"".join(records) + struct.pack("<III", 14, 20, 0) + struct.pack("<II", 0, 20)  # EMR_EOF
    size = 88
    header_fields = struct.pack("<ii", 1, size) + struct.pack("<4i", *bounds) + struct.pack("<4i", *frame)
    total = size + len(body)
    header_fields += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, total, len(records) + 2, 2, 0, 0, 0, 0)
    header_fields += struct.pack("<ii", *device) + struct.pack("<ii", *millimetres)
    assert len(header_fields) == 88
    return header_fields + body


def polyline(points):
    data = struct.pack("<4i", -2**30, -2**30, 2**30, 2**30) + struct.pack("<I", len(points))
    for x, y in points:
        data += struct.pack("<ii", x, y)
    return struct.pack("<II", 4, 8 + len(data)) + data  # EMR_POLYLINE


def wide_pen():
    # EMR_CREATEPEN (38) index 1, solid, width 500000, then EMR_SELECTOBJECT (37).
    create = struct.pack("<IIIIiiI", 38, 28, 1, 0, 500000, 0, 0x000000)
    select = struct.pack("<III", 37, 12, 1)
    return create + select


# Reversed bounds: the frame (0.01 mm) sets a 26398 x 1249 canvas; a pen half
# a million pixels wide strokes long lines across it.
lines = [polyline([(0, 0), (2**29, 1249), (-2**29, 0), (2**29, 600)] * 4) for _ in range(3)]
write("emf-reversed-bounds.emf", emf((100, 100, 0, 0), (0, 0, 824937, 39031), [wide_pen()] + lines))

# A tall canvas, 1626 x 40794, from a 600-odd byte file.
lines = [polyline([(0, 0), (1626, 40794), (0, 40794), (1626, 0)] * 8)]
write("emf-tall.emf", emf((0, 0, 1625, 40793), (0, 0, 50813, 1274812), [wide_pen()] + lines))

# A GIF whose 16000 x 16000 frame is a few bytes of LZW data.
gif = b"GIF89a" + struct.pack("<HHBBB", 16000, 16000, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
gif += b"," + struct.pack("<HHHHB", 0, 0, 16000, 16000, 0) + b"\x02\x02\x4c\x01\x00;"
write("gif-huge-frame.gif", gif)

# A baseline JPEG header declaring 15000 x 15000 with almost no scan data.
sof = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, 15000, 15000, 1) + b"\x01\x11\x00"
dqt = b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + b"\x01" * 64
dht_dc = b"\xff\xc4" + struct.pack(">H", 20) + b"\x00" + b"\x01" + b"\x00" * 15 + b"\x00"
dht_ac = b"\xff\xc4" + struct.pack(">H", 20) + b"\x10" + b"\x01" + b"\x00" * 15 + b"\x00"
sos = b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00\x00\x3f\x00"
write("jpeg-huge.jpg", b"\xff\xd8" + dqt + sof + dht_dc + dht_ac + sos + b"\x00" * 32 + b"\xff\xd9")

# One strip of a page whose pixel is far deeper than its photometric
# interpretation uses: 776 x 8 grey, 16-bit samples, 63744 of them a pixel,
# ZSTD: the strip would be 791 MB.
def strip_page(width, height, bits, samples, compression, photometric, data):
    entries = [(256, 4, 1, width), (257, 3, 1, height), (258, 3, 1, bits), (259, 3, 1, compression),
               (262, 3, 1, photometric), (277, 3, 1, samples), (284, 3, 1, 1)]
    at = 8 + 2 + (len(entries) + 3) * 12 + 4
    entries += [(273, 4, 1, at), (278, 3, 1, height), (279, 4, 1, len(data))]
    return tiff(entries, data)


def noise(count):
    return bytes((i * 37) & 0xFF for i in range(count))


write("tiff-samples-63744.tif", strip_page(776, 8, 16, 63744, 50000, 1, noise(120)))

# The same with 1601 samples a pixel on an RGB page 16384 wide, in a
# compression libtiff does not know: a 420 MB strip.
write("tiff-samples-1601.tif", strip_page(16384, 8, 16, 1601, 34999, 2, noise(120)))

# A Group 4 page of the same 63744 samples in two strips: the TIFF-to-PDF
# converter re-encodes such pages whole, which would take 791 MB.
entries = [(256, 4, 1, 776), (257, 4, 1, 8), (258, 3, 1, 16), (259, 3, 1, 4), (262, 3, 1, 0),
           (277, 3, 1, 63744), (278, 4, 1, 4), (284, 3, 1, 1)]
at = 8 + 2 + (len(entries) + 2) * 12 + 4
entries += [(273, 4, 2, at), (279, 4, 2, at + 8)]
write("tiff-fax-samples-63744.tif", tiff(entries, struct.pack("<4I", at + 16, at + 76, 60, 60) + bytes(120)))

# A plain 8 x 8 grey page, then the 63744-sample page: the converter reads
# pages ahead of the one it writes.
def two_pages(first, second):
    """Two IFDs, each (entries, data) with the strip offset left 0 to be filled."""
    out = b"II*\0" + struct.pack("<I", 8)
    for index, (entries, data) in enumerate((first, second)):
        at = len(out)
        ifd_size = 2 + len(entries) * 12 + 4
        data_at = at + ifd_size
        next_at = 0 if index == 1 else data_at + len(data)
        ifd = struct.pack("<H", len(entries))
        for tag, kind, count, value in sorted(entries):
            value = data_at if tag == 273 else value
            packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
            ifd += struct.pack("<HHI", tag, kind, count) + packed
        out += ifd + struct.pack("<I", next_at) + data
    return out


def page_entries(width, height, bits, samples, compression, photometric, length):
    return [(256, 4, 1, width), (257, 3, 1, height), (258, 3, 1, bits), (259, 3, 1, compression),
            (262, 3, 1, photometric), (273, 4, 1, 0), (277, 3, 1, samples), (278, 3, 1, height),
            (279, 4, 1, length), (284, 3, 1, 1)]


write("tiff-second-page-samples.tif", two_pages((page_entries(8, 8, 8, 1, 1, 1, 64), noise(64)),
                                                (page_entries(776, 8, 16, 63744, 50000, 1, 120), noise(120))))

# A 776 x 8 grey page in one tile of 16384 x 16384 pixels (268 MB decoded).
entries = [(256, 3, 1, 776), (257, 3, 1, 8), (258, 3, 1, 8), (259, 3, 1, 50000), (262, 3, 1, 1),
           (277, 3, 1, 1), (284, 3, 1, 1), (322, 4, 1, 16384), (323, 4, 1, 16384)]
at = 8 + 2 + (len(entries) + 2) * 12 + 4
write("tiff-tile-16384.tif", tiff(entries + [(324, 4, 1, at), (325, 4, 1, 120)], noise(120)))


def png_header_only(width, height):
    """A PNG declaring width x height RGBA whose data is one blank row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    idat = zlib.compress(b"\0" * (1 + 4 * width), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def stretch_dib_png(width, height):
    """EMR_STRETCHDIBITS of a PNG-compressed bitmap onto a 100 x 100 square."""
    data = png_header_only(width, height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 0, 5, len(data), 0, 0, 0, 0)
    fields = struct.pack("<4i", 0, 0, 100, 100) + struct.pack("<6i", 0, 0, 0, 0, width, height)
    fields += struct.pack("<IIIIIIii", 80, len(info), 80 + len(info), len(data), 0, 0x00CC0020, 100, 100)
    body = fields + info + data
    body += b"\0" * (-len(body) % 4)
    return struct.pack("<II", 81, 8 + len(body)) + body


# An EMF whose only drawing is a 9800 x 9800 PNG of a few hundred bytes:
# gdk-pixbuf would allocate 384 MB for it under librsvg.
write("emf-embedded-png.emf", emf((0, 0, 99, 99), (0, 0, 2646, 2646), [stretch_dib_png(9800, 9800)]))


def wmf(records):
    """A placeable WMF, 1440 units an inch, with the records and an end record."""
    body = b"".join(records) + struct.pack("<IH", 3, 0)
    words = (18 + len(body)) // 2
    largest = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 0, largest, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 1440, 1440, 1440, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack("<H", placeable[i:i + 2])[0]
    return placeable + struct.pack("<H", checksum) + header + body


def stretch_dib_record(width, height):
    """META_STRETCHDIB of the same PNG-compressed bitmap."""
    data = png_header_only(width, height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 0, 5, len(data), 0, 0, 0, 0)
    params = struct.pack("<IH8h", 0x00CC0020, 0, height & 0x7FFF, width & 0x7FFF, 0, 0, 1440, 1440, 0, 0)
    params += info + data
    params += b"\0" * (len(params) % 2)
    return struct.pack("<IH", 3 + len(params) // 2, 0x0F43) + params


# The same picture in a WMF: nothing else draws, so no office is asked.
write("wmf-embedded-png.wmf", wmf([stretch_dib_record(9800, 9800)]))

# Found by fuzz_imaging_png: a 60-byte PNG whose "tEXt" chunk claims 1.3 GB,
# which libpng would allocate before reading it, and a second of the kind
# (png-huge-text-2.png). Kept as found; make_fixtures.py does not write them.
#
# Also kept as found, by the fuzz targets:
# - emf-fuzz-slow.emf: reversed bounds and a frame that make an 11254 x 1490
#   raster, too slow to draw under the sanitizers (fuzz_imaging_emf);
# - tiff-fuzz-slow.tif, tiff-fuzz-slow-2.tif: a Group 4 page 2,771,273
#   pixels wide in a 400-byte file (fuzz_imaging_tiff).
