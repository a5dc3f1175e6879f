#!/usr/bin/env python3
"""Waits until a page of text shows on the X screen and prints the milliseconds since START_MS (the
epoch milliseconds given as the first argument). The screen is read with xwd; a page of text is a
screen of which at least 1.5 % of the pixels are dark (text on a light page), which a library view,
a splash or an empty window does not reach (they stay well below 1 %).
Usage: text_on_screen.py START_MS [TIMEOUT_S]"""
import struct
import subprocess
import sys
import time

start_ms = int(sys.argv[1])
deadline = time.time() + (float(sys.argv[2]) if len(sys.argv) > 2 else 60)


def dark_fraction():
    data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    step = bits_per_pixel // 8
    if step not in (3, 4):
        raise SystemExit(f"unexpected {bits_per_pixel} bits per pixel")
    pixels = data[header_size + 12 * ncolors:]
    dark = total = 0
    for y in range(0, height, 4):
        row = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        for x in range(0, width, 3):
            b, g, r = row[step * x], row[step * x + 1], row[step * x + 2]
            total += 1
            if max(r, g, b) < 110:
                dark += 1
    return dark / max(total, 1)


while time.time() < deadline:
    if dark_fraction() >= 0.015:
        print(int(time.time() * 1000) - start_ms)
        sys.exit(0)
    time.sleep(0.02)
sys.exit("no page of text appeared")
