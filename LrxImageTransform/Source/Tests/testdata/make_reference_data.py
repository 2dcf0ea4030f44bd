#!/usr/bin/python3
"""Writes the reference vectors the image transform tests compare against.

Every file comes from a source independent of the library: pixel format codes
from the Aravis headers (libaravis-dev), grey values from OpenCV, YCbCr to RGB
from PIL, chroma offsets from Python's own arithmetic. Run from this folder:
    /usr/bin/python3 make_reference_data.py
(needs python3-numpy, python3-opencv, python3-pil and libaravis-dev)
"""
import re

import cv2
import numpy as np
from PIL import Image

ARAVIS_ENUMS = "/usr/include/aravis-0.8/arvenums.h"


def aravis_name(name):
    """Our format name (without "PixelFormat") as Aravis spells it."""
    special = {"Yuv422_8": "YUV_422_YUYV_PACKED"}
    if name in special:
        return special[name]
    m = re.fullmatch(r"(Mono|Bayer(?:GR|RG|GB|BG)|Rgba|Bgra|Rgb|Bgr|Yuv)(\d+)(Packed|p)?", name)
    if not m:
        return None
    base, bits, packing = m.groups()
    base = base.upper()
    if base.startswith("BAYER"):
        base = "BAYER_" + base[5:]
    parts = [base, bits]
    if packing == "Packed":
        parts.append("PACKED")
    elif packing == "p":
        parts[-1] += "P"
    elif base in ("RGB", "BGR", "RGBA", "BGRA", "YUV"):
        parts.append("PACKED")
    return "_".join(parts)


def write_pfnc_reference(names):
    text = open(ARAVIS_ENUMS).read()
    codes = dict(re.findall(r"#define\s+ARV_PIXEL_FORMAT_(\w+)\s+\(\(ArvPixelFormat\)\s*(0x[0-9a-fA-F]+)u\)", text))
    with open("pfnc_reference.txt", "w") as out:
        out.write("# name code (from the Aravis headers)\n")
        for name in names:
            key = aravis_name(name)
            if key in codes:
                out.write(f"{name} {int(codes[key], 16):#010x}\n")


def write_chroma_tables():
    with open("chroma_tables.txt", "w") as out:
        out.write("# c blueOffset greenU redOffset greenV\n")
        for c in range(256):
            v = float(c - 128)
            out.write(f"{c} {int(1.771 * v)} {int(-0.3457 * v)} {int(1.4022 * v)} {int(-0.7144 * v)}\n")


def write_rgb_to_grey(rng):
    rgb = rng.integers(0, 256, size=(1, 256, 3), dtype=np.uint8)
    rgb[0, :8] = [[0, 0, 0], [255, 255, 255], [255, 0, 0], [0, 255, 0], [0, 0, 255], [10, 20, 30],
                  [128, 128, 128], [1, 254, 3]]
    grey601 = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
    # OpenCV's grey is Rec.601; the Rec.709 reference comes from numpy in floating point.
    grey709 = np.rint(rgb.astype(np.float64) @ np.array([0.2126, 0.7152, 0.0722])).astype(np.uint8)
    with open("rgb_to_grey.txt", "w") as out:
        out.write("# r g b grey601(OpenCV) grey709(numpy)\n")
        for (r, g, b), y1, y2 in zip(rgb[0], grey601[0], grey709[0]):
            out.write(f"{r} {g} {b} {y1} {y2}\n")


def write_ycbcr_to_rgb(rng):
    ycc = rng.integers(0, 256, size=(1, 256, 3), dtype=np.uint8)
    ycc[0, :6] = [[128, 128, 128], [0, 0, 0], [255, 255, 255], [100, 0, 255], [76, 85, 255], [149, 43, 21]]
    rgb = np.asarray(Image.fromarray(ycc, mode="YCbCr").convert("RGB"))
    with open("ycbcr_to_rgb.txt", "w") as out:
        out.write("# y cb cr r g b (PIL, full range)\n")
        for (y, cb, cr), (r, g, b) in zip(ycc[0], rgb[0]):
            out.write(f"{y} {cb} {cr} {r} {g} {b}\n")


def unpack_lsb_first(data, bits, count):
    """Samples of `bits` bits packed least significant bit first over the whole run."""
    stream = np.unpackbits(np.frombuffer(bytes(data), dtype=np.uint8), bitorder="little")
    weights = 1 << np.arange(bits)
    return [int(stream[k * bits:(k + 1) * bits] @ weights) for k in range(count)]


def write_packed_mono(rng):
    """Packed bytes and their samples: 10p and 12p by bit stream, 12Packed by nibbles."""
    with open("packed_mono.txt", "w") as out:
        out.write("# format count packed-bytes(hex) : samples(hex)\n")
        for fmt, bits in (("Mono10p", 10), ("Mono12p", 12)):
            for count in (1, 2, 3, 4, 5, 8, 13, 16, 30):
                if bits == 12 and count % 2:
                    continue
                data = rng.integers(0, 256, size=(count * bits + 7) // 8, dtype=np.uint8)
                samples = unpack_lsb_first(data, bits, count)
                out.write(f"{fmt} {count} {bytes(data).hex()} : {' '.join(f'{v:x}' for v in samples)}\n")
        for count in (2, 4, 10, 32):
            data = rng.integers(0, 256, size=count * 3 // 2, dtype=np.uint8)
            groups = data.reshape(-1, 3).astype(np.uint16)
            first = (groups[:, 0] << 4) | (groups[:, 1] & 0x0F)
            second = (groups[:, 2] << 4) | (groups[:, 1] >> 4)
            samples = np.stack([first, second], axis=1).reshape(-1)
            out.write(f"Mono12Packed {count} {bytes(data).hex()} : {' '.join(f'{v:x}' for v in samples)}\n")


def format_names():
    names = re.findall(r'LRX_FORMAT\((\w+),', open("../../PixelFormats.cpp").read())
    return names


if __name__ == "__main__":
    rng = np.random.default_rng(20261214)
    write_pfnc_reference(format_names())
    write_chroma_tables()
    write_rgb_to_grey(rng)
    write_ycbcr_to_rgb(rng)
    write_packed_mono(rng)
