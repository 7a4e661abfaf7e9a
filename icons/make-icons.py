#!/usr/bin/env python3
"""Draws the Lumora mark and writes every icon file of the package.

The mark: a rounded square with an indigo-to-violet gradient holding a pale crescent.
It is drawn from distance functions with supersampling, so every size is drawn afresh
rather than scaled. Run once after changing the drawing; the outputs are committed.
Only the Python standard library is used.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def clamp(v, lo=0.0, hi=1.0):
    return max(lo, min(hi, v))


def rounded_square_distance(x, y, half, radius):
    # Signed distance to a square of half-size `half` with corner radius `radius`.
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def sample(x, y):
    """Colour (r, g, b, a) in 0..1 at a point of the unit square [0,1]^2, y downward."""
    cx, cy = x - 0.5, y - 0.5
    if rounded_square_distance(cx, cy, 0.47, 0.2) > 0:
        return (0.0, 0.0, 0.0, 0.0)
    # Background: a diagonal gradient from deep indigo to violet.
    t = clamp((x + y) / 2.0)
    top = (0.20, 0.18, 0.52)
    bottom = (0.55, 0.27, 0.78)
    colour = tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))
    # Crescent: a disc with a second, offset disc taken out of it.
    outer = math.hypot(cx + 0.02, cy) - 0.29
    bite = math.hypot(cx - 0.11, cy - 0.08) - 0.24
    if outer <= 0 and bite > 0:
        glow = clamp(1.0 - math.hypot(cx + 0.15, cy + 0.1) * 1.2)
        pale = (1.0, 0.94 + 0.04 * glow, 0.78 + 0.15 * glow)
        return pale + (1.0,)
    return colour + (1.0,)


def render(size):
    samples = 4 if size <= 64 else 3
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    r, g, b, a = sample(x, y)
                    # Premultiplied accumulation keeps edges free of dark fringes.
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0.0, 0.0, 0.0]
            row += bytes(int(round(clamp(c) * 255)) for c in rgb + [alpha])
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icns(pngs):
    # PNG-payload element types: icp4 16, icp5 32, ic07 128, ic08 256, ic09 512.
    kinds = {16: b"icp4", 32: b"icp5", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b""
    for size in sorted(pngs):
        data = pngs[size]
        body += kinds[size] + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(pngs):
    sizes = sorted(pngs)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    entries = b""
    images = b""
    for size in sizes:
        data = pngs[size]
        dim = 0 if size >= 256 else size  # 0 means 256 in the directory entry
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + entries + images


def main():
    pngs = {size: png(size) for size in (16, 32, 48, 128, 256, 512)}
    outputs = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns({s: pngs[s] for s in (16, 32, 128, 256, 512)}),
        "icon.ico": ico({s: pngs[s] for s in (16, 32, 48, 256)}),
    }
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
