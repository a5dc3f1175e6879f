#!/usr/bin/env python3
"""Writes an EPUB 3 with the shape of a published book: a cover kept out of the reading order, a
title page first, a long contents page, many chapters of Chinese text with figures and captions,
notes at the end, and the book's own style sheet and PNG images.
Usage: make_real_book.py OUT.epub [CHAPTERS]
The title page shows the phrases the reader benchmark looks for: 一部关于江南水乡的长篇游记, 岚山书局."""
import random
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 120
rng = random.Random(17)
UID = "urn:uuid:5b0c1c8e-0000-4000-8000-000000000042"


def png(width, height, top, bottom):
    """A vertical gradient with a little noise, so it compresses as a photograph would not quite."""
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        base = [int(a + (b - a) * t) for a, b in zip(top, bottom)]
        row = bytearray(b"\x00")
        for _ in range(width):
            row += bytes(max(0, min(255, c + rng.randint(-12, 12))) for c in base)
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">2I5B", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


PLACES = ["周庄", "同里", "乌镇", "西塘", "甪直", "南浔", "锦溪", "千灯", "黎里", "震泽", "沙溪", "安昌"]
THINGS = ["石桥", "乌篷船", "青石板", "白墙黛瓦", "茶馆", "酱园", "河埠头", "廊棚", "老戏台", "桂花树"]
WEATHER = ["细雨", "薄雾", "晚晴", "秋风", "晨光", "暮色"]


def paragraph():
    place, thing, weather = rng.choice(PLACES), rng.choice(THINGS), rng.choice(WEATHER)
    return (f"{weather}里的{place}，{thing}静静地卧在水边。船娘摇着橹从桥下穿过，水面上的倒影碎了又合，"
            f"合了又碎。沿河的人家推开木窗，晾出一竿竿蓝印花布，空气里有炊烟和米酒的味道。"
            f"我在{thing}旁站了很久，想起书上说这里“家家尽枕河”，如今看来，一句也没有夸张。")


def xhtml(title, body, extra_head=""):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" '
            'xmlns:epub="http://www.idpf.org/2007/ops" lang="zh-CN" xml:lang="zh-CN">'
            f'<head><title>{title}</title><link rel="stylesheet" type="text/css" href="css/book.css"/>{extra_head}</head>'
            f'<body>{body}</body></html>')


chapters = []
for i in range(1, count + 1):
    title = f"第{i}章　{rng.choice(PLACES)}{rng.choice(WEATHER)}"
    parts = [f'<h2 class="chapter-title" id="c{i}">{title}</h2>']
    for n in range(rng.randint(18, 30)):
        parts.append(f'<p class="{"first" if n == 0 else "body"}">{paragraph()}</p>')
        if n == 6 and i % 3 == 1:
            parts.append(f'<div class="figure"><img src="images/fig{i}.png" alt="插图 {i}"/>'
                         f'<p class="caption">图 {i}　{rng.choice(PLACES)}的{rng.choice(THINGS)}</p></div>')
        if n == 9:
            parts.append(f'<p class="body">据当地老人回忆，这一带旧时有“三里一桥”的说法'
                         f'<a epub:type="noteref" href="notes.xhtml#n{i}" id="r{i}">[{i}]</a>。</p>')
    chapters.append((title, xhtml(title, "".join(parts))))

css = """@charset "utf-8";
body { font-family: "Noto Serif CJK SC", serif; line-height: 1.8; margin: 0 4%; text-align: justify; }
h1.book-title { font-size: 2.4em; text-align: center; margin-top: 28%; letter-spacing: 0.2em; }
p.subtitle { font-size: 1.2em; text-align: center; color: #555; text-indent: 0; }
p.author, p.publisher { text-align: center; text-indent: 0; margin-top: 2em; }
h2.chapter-title { font-size: 1.5em; text-align: center; margin: 2em 0 1.5em; page-break-before: always; }
p.body, p.first { text-indent: 2em; margin: 0 0 0.4em; }
p.first::first-letter { font-size: 1.6em; color: #7a3b2e; }
div.figure { text-align: center; margin: 1em 0; page-break-inside: avoid; }
div.figure img { max-width: 90%; }
p.caption { font-size: 0.85em; color: #666; text-indent: 0; }
nav ol { list-style: none; padding: 0; }
nav li { margin: 0.3em 0; }
"""
title_page = xhtml("书名页", '<h1 class="book-title">山河纪行</h1>'
                           '<p class="subtitle">一部关于江南水乡的长篇游记</p>'
                           '<p class="author">沈知远　著</p><p class="publisher">岚山书局</p>')
toc_items = "".join(f'<li><a href="c{i}.xhtml#c{i}">{t}</a></li>' for i, (t, _) in enumerate(chapters, 1))
contents = xhtml("目录", f'<nav epub:type="toc" id="toc"><h2 class="chapter-title">目录</h2><ol>{toc_items}</ol></nav>')
notes = xhtml("注释", '<h2 class="chapter-title">注释</h2>' + "".join(
    f'<aside epub:type="footnote" id="n{i}"><p><a href="c{i}.xhtml#r{i}">[{i}]</a> 旧时水乡桥多，'
    f'民谚以“三里一桥”形容，并非实数。</p></aside>' for i in range(1, count + 1)))
cover_page = xhtml("封面", '<div class="figure"><img src="images/cover.png" alt="封面"/></div>')

figures = [i for i in range(1, count + 1) if i % 3 == 1]
manifest = ['<item id="css" href="css/book.css" media-type="text/css"/>',
            '<item id="cover-image" href="images/cover.png" media-type="image/png" properties="cover-image"/>',
            '<item id="cover" href="cover.xhtml" media-type="application/xhtml+xml"/>',
            '<item id="title" href="title.xhtml" media-type="application/xhtml+xml"/>',
            '<item id="toc" href="contents.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
            '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>',
            '<item id="notes" href="notes.xhtml" media-type="application/xhtml+xml"/>']
manifest += [f'<item id="c{i}" href="c{i}.xhtml" media-type="application/xhtml+xml"/>' for i in range(1, count + 1)]
manifest += [f'<item id="fig{i}" href="images/fig{i}.png" media-type="image/png"/>' for i in figures]
spine = ('<itemref idref="cover" linear="no"/><itemref idref="title"/><itemref idref="toc"/>' +
         "".join(f'<itemref idref="c{i}"/>' for i in range(1, count + 1)) + '<itemref idref="notes"/>')
opf = f'''<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid" xml:lang="zh-CN">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="uid">{UID}</dc:identifier><dc:title>山河纪行</dc:title><dc:creator>沈知远</dc:creator>
<dc:publisher>岚山书局</dc:publisher><dc:language>zh-CN</dc:language>
<meta property="dcterms:modified">2026-12-14T00:00:00Z</meta><meta name="cover" content="cover-image"/>
</metadata>
<manifest>{"".join(manifest)}</manifest>
<spine toc="ncx">{spine}</spine>
</package>'''
ncx_points = "".join(f'<navPoint id="n{i}" playOrder="{i}"><navLabel><text>{t}</text></navLabel>'
                     f'<content src="c{i}.xhtml#c{i}"/></navPoint>' for i, (t, _) in enumerate(chapters, 1))
ncx = ('<?xml version="1.0" encoding="utf-8"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">'
       f'<head><meta name="dtb:uid" content="{UID}"/></head><docTitle><text>山河纪行</text></docTitle>'
       f'<navMap>{ncx_points}</navMap></ncx>')
container = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')

with zipfile.ZipFile(out, "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")  # stored first, as EPUB wants
    deflate = zipfile.ZIP_DEFLATED
    for name, text in [("META-INF/container.xml", container), ("OEBPS/content.opf", opf), ("OEBPS/toc.ncx", ncx),
                       ("OEBPS/css/book.css", css), ("OEBPS/cover.xhtml", cover_page), ("OEBPS/title.xhtml", title_page),
                       ("OEBPS/contents.xhtml", contents), ("OEBPS/notes.xhtml", notes)]:
        z.writestr(name, text, deflate)
    for i, (_, text) in enumerate(chapters, 1):
        z.writestr(f"OEBPS/c{i}.xhtml", text, deflate)
    z.writestr("OEBPS/images/cover.png", png(600, 900, (40, 70, 110), (170, 200, 190)))  # stored, as images are
    for i in figures:
        z.writestr(f"OEBPS/images/fig{i}.png", png(480, 320, (rng.randint(60, 200),) * 3, (230, 225, 210)))
