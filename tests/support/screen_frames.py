#!/usr/bin/env python3
"""Records the X screen, then tells what the frames show: the first frame that shows a phrase of
a book, read by OCR inside the app's window, or the frames in which a page area is empty.

  screen_frames.py record START_MS SECONDS FOLDER [X Y W H]
      grabs the root window (or only that rectangle of it) as fast as it comes (XGetImage through
      libX11, no process per frame) for SECONDS after START_MS (epoch milliseconds) and keeps the
      frames in FOLDER, each file named by its milliseconds since START_MS.
  screen_frames.py find FOLDER X Y W H PHRASE...
      crops every frame to the rectangle and prints the milliseconds of the first frame whose text
      holds one of the phrases, when the frames from there to the last all hold one (a page that
      shows and then goes away is not a page); that frame and the one before are saved as
      FOLDER/found.png and FOLDER/before.png. Exits 1 with a reason when no frame qualifies.
  screen_frames.py blank FOLDER FROM_MS TO_MS
      of the frames from FROM_MS to TO_MS, prints "frames N" and "blank MS..." (those in which
      nothing stands out from the background: no text, no image); the first blank one is saved as
      FOLDER/blank.png and the last one of that time as FOLDER/last.png. Exits 1 when there are
      no frames in that time.

Frames are raw BGRX rows (width*4 bytes each) behind a 12-byte header of width, height and row
bytes. OCR is tesseract with its Simplified Chinese model; the phrases must come out exactly."""
import collections
import ctypes
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def record(start_ms, seconds, folder, rect=None):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = x11.XDefaultRootWindow(display)
    left, top = 0, 0
    width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
    if rect:
        left, top = max(0, rect[0]), max(0, rect[1])
        width, height = min(rect[2], width - left), min(rect[3], height - top)
    os.makedirs(folder, exist_ok=True)
    end = start_ms + seconds * 1000
    while (now := time.time() * 1000) < end:
        image = x11.XGetImage(display, root, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            sys.exit("XGetImage failed")
        info = image.contents
        if info.bits_per_pixel != 32:
            sys.exit(f"unexpected {info.bits_per_pixel} bits per pixel")
        rows = ctypes.string_at(info.data, info.bytes_per_line * info.height)
        # The image and its pixels were allocated by Xlib; XFree both, as XDestroyImage would.
        x11.XFree(info.data)
        x11.XFree(image)
        with open(os.path.join(folder, f"{int(now - start_ms):06d}.frame"), "wb") as out:
            out.write(struct.pack("<3I", width, height, info.bytes_per_line) + rows)


def frames_of(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".frame"))


def crop_rgb(path, x, y, w, h):
    with open(path, "rb") as f:
        data = f.read()
    width, height, stride = struct.unpack("<3I", data[:12])
    x, y = max(0, x), max(0, y)
    w, h = min(w, width - x), min(h, height - y)
    pixels = memoryview(data)[12:]
    out = bytearray()
    for row in range(y, y + h):
        line = pixels[row * stride + 4 * x: row * stride + 4 * (x + w)]
        bgrx = bytes(line)
        rgb = bytearray(3 * w)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
        out += rgb
    return w, h, bytes(out)


def write_png(path, w, h, rgb):
    raw = b"".join(b"\x00" + rgb[r * 3 * w:(r + 1) * 3 * w] for r in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">2I5B", w, h, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def text_of(path, rect):
    w, h, rgb = crop_rgb(path, *rect)
    if w <= 0 or h <= 0:
        return ""
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "crop.ppm")
        with open(ppm, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (w, h) + rgb)
        # One thread: OpenMP's spinning threads make a page take 9 s instead of 2 on two cores.
        result = subprocess.run(["tesseract", ppm, "-", "-l", "chi_sim", "--psm", "6"], capture_output=True, text=True,
                                env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return re.sub(r"\s+", "", result.stdout)


# A pixel stands out when its green differs this much from the frame's background (its most
# common green): text and images do, the page colour and its anti-aliased edges do not.
INK_CONTRAST = 48
# A page area shows something when this share of its pixels stands out (a line of text is
# about a hundred times as much).
INK_SHARE = 0.0003


def ink_share(path):
    """The share of the frame's pixels (every other row, green channel) that stand out."""
    with open(path, "rb") as f:
        data = f.read()
    width, height, stride = struct.unpack("<3I", data[:12])
    pixels = memoryview(data)[12:]
    greens = b"".join(bytes(pixels[row * stride + 1: row * stride + 4 * width: 4]) for row in range(0, height, 2))
    if not greens:
        return 0.0
    background = collections.Counter(greens[::97]).most_common(1)[0][0]
    standing_out = bytes(1 if abs(v - background) >= INK_CONTRAST else 0 for v in range(256))
    return greens.translate(standing_out).count(1) / len(greens)


def blank(folder, from_ms, to_ms):
    names = [n for n in frames_of(folder) if from_ms <= int(n.split(".")[0]) <= to_ms]
    if not names:
        sys.exit(f"no frames from {from_ms} to {to_ms} ms")
    empty = [n for n in names if ink_share(os.path.join(folder, n)) < INK_SHARE]
    for kept, name in ([("blank.png", empty[0])] if empty else []) + [("last.png", names[-1])]:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            width, height = struct.unpack("<2I", f.read(8))
        write_png(os.path.join(folder, kept), *crop_rgb(path, 0, 0, width, height))
    print(f"frames {len(names)}")
    print(" ".join(["blank"] + [str(int(n.split(".")[0])) for n in empty]))


def find(folder, rect, phrases):
    names = frames_of(folder)
    if not names:
        sys.exit("no frames")
    cache = {}

    def shows(index):
        if index not in cache:
            text = text_of(os.path.join(folder, names[index]), rect)
            cache[index] = any(p in text for p in phrases)
        return cache[index]

    last = len(names) - 1
    if not shows(last):
        sys.exit("the last frame does not show the book")
    low, high = 0, last  # shows(high) holds; find the first index that shows
    if shows(0):
        sys.exit("the first frame already shows the book: the screen was not clear at the start")
    while high - low > 1:
        middle = (low + high) // 2
        if shows(middle):
            high = middle
        else:
            low = middle
    # A page that appears and goes again (a splash, the wrong view) does not count: a few frames
    # spread over the rest of the recording must show it too.
    for index in range(high, last, max(1, (last - high) // 4)):
        if not shows(index):
            sys.exit(f"frame {names[index]} after the first page does not show the book")
    write_png(os.path.join(folder, "found.png"), *crop_rgb(os.path.join(folder, names[high]), *rect))
    write_png(os.path.join(folder, "before.png"), *crop_rgb(os.path.join(folder, names[low]), *rect))
    print(int(names[high].split(".")[0]))


if __name__ == "__main__":
    if len(sys.argv) in (5, 9) and sys.argv[1] == "record":
        record(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], tuple(int(v) for v in sys.argv[5:9]) or None)
    elif len(sys.argv) == 5 and sys.argv[1] == "blank":
        blank(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif len(sys.argv) >= 8 and sys.argv[1] == "find":
        find(sys.argv[2], tuple(int(v) for v in sys.argv[3:7]), sys.argv[7:])
    else:
        sys.exit(__doc__)
