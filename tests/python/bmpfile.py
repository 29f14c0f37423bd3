"""A BMP reader and writer of its own, for checking files the control saves
against pixels it did not make."""

import struct

import numpy as np


def write_bmp(path, bgr):
    """Writes a (h, w, 3) uint8 BGR array as a bottom-up 24-bit BMP."""
    height, width, _ = bgr.shape
    stride = (width * 3 + 3) // 4 * 4
    rows = np.zeros((height, stride), np.uint8)
    rows[:, : width * 3] = bgr.reshape(height, width * 3)
    pixels = rows[::-1].tobytes()
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


def read_bmp(path):
    """Reads an uncompressed 8-, 24- or 32-bit BMP into (h, w, 3) BGR."""
    data = open(path, "rb").read()
    magic, _, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    assert magic == b"BM"
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    assert planes == 1 and compression in (0, 3), (planes, compression)
    top_down = height < 0
    height = abs(height)
    stride = (width * bits + 31) // 32 * 4
    rows = np.frombuffer(data, np.uint8, stride * height, offset).reshape(height, stride)
    if not top_down:
        rows = rows[::-1]
    if bits == 24:
        return rows[:, : width * 3].reshape(height, width, 3).copy()
    if bits == 32:
        return rows[:, : width * 4].reshape(height, width, 4)[:, :, :3].copy()
    if bits == 8:
        colours = struct.unpack_from("<I", data, 14 + 32)[0] or 256
        palette = np.frombuffer(data, np.uint8, colours * 4, 14 + size).reshape(colours, 4)[:, :3]
        return palette[rows[:, :width]]
    raise AssertionError("%d-bit BMP" % bits)
