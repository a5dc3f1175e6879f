#!/usr/bin/env python3
"""Writes an EPUB 3 for the reader's end-to-end runs and benchmarks: a cover, chapters of Chinese
text long enough for several pages each, a navigation document and an NCX table of contents.
Usage: make_epub.py [--notes] [--fact] [--vertical] [--paragraphs=N] [--title=T] [--no-cover] OUT.epub COVER.png [CHAPTERS [FILLER_MB]]
Three chapters by default; FILLER_MB megabytes of random bytes (stored, as images are) make a
large file. --notes adds two footnotes (one in the chapter, one in a notes file), a figure (the
cover image again) and the phrase 竹影摇窗 once in the second chapter; --fact tells once, in the
third chapter's fifth paragraph, what the white crane met on the way home is called (a fact to
ask the book about); --vertical declares the
book vertical (writing-mode vertical-rl, pages right to left); --paragraphs sets the paragraphs
of each chapter (40); --title the book's title (山居笔记); --no-cover declares no cover (the image is then only the figure,
figure.png, for readers that take a book's first image as its cover)."""
import os
import sys
import zipfile

flags = {a.split("=")[0]: (a.split("=", 1)[1] if "=" in a else True) for a in sys.argv[1:] if a.startswith("--")}
args = [a for a in sys.argv[1:] if not a.startswith("--")]
out, cover = args[0], args[1]
count = int(args[2]) if len(args) > 2 else 3
filler_mb = int(args[3]) if len(args) > 3 else 0
notes = "--notes" in flags
fact = "--fact" in flags
vertical = "--vertical" in flags
paragraphs = int(flags.get("--paragraphs", 40))
book_title = flags.get("--title", "山居笔记")
no_cover = "--no-cover" in flags
image_name = "figure.png" if no_cover else "cover.png"
named = [("第一章 山雨", "山"), ("第二章 溪声", "溪"), ("第三章 归途", "归")]
chapters = [named[i] if i < len(named) else (f"第{i + 1}章 续篇", "云") for i in range(count)]
fillers = [f"filler-{i}.bin" for i in range(filler_mb)]
style = ('<style>html, body { writing-mode: vertical-rl; -epub-writing-mode: vertical-rl; }</style>'
         if vertical else '')


FACT = "归途中遇见的那只白鹤名叫雪衣，它每年秋天都会飞回山顶的老松树上。"


def extra(index, n):
    """The notes, the figure and the unique phrase, at fixed paragraphs of the first chapters."""
    if fact and index == 3 and n == 5:
        return FACT
    if not notes:
        return ""
    if index == 1 and n == 2:
        return '雨声里有旧事<a epub:type="noteref" href="#fn1" id="ref1">[1]</a>，也有新愁<sup><a href="notes.xhtml#n2">2</a></sup>。'
    if index == 1 and n == 3:
        return f'</p><figure><img src="{image_name}" alt="山图"/><figcaption>图一 山图</figcaption></figure><p>'
    if index == 2 and n == 5:
        return '窗外竹影摇窗，'
    return ""


def chapter(index, title, word):
    lines = [f"<p>{title}第{n}段：{extra(index, n)}{word}间的雾气慢慢散开，溪水沿着石阶一级一级地流下去，"
             f"远处的钟声隔着竹林传来，像是有人在很久以前说过的一句话，又被风带了回来。</p>"
             for n in range(1, paragraphs + 1)]
    footnote = ('<aside epub:type="footnote" id="fn1"><p>注一：旧事，指山中人多年前的往事。</p></aside>'
                if notes and index == 1 else '')
    return ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" '
            'xmlns:epub="http://www.idpf.org/2007/ops" lang="zh">'
            f'<head><title>{title}</title>{style}</head><body><h1>{title}</h1>{"".join(lines)}{footnote}</body></html>')


notes_page = ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" lang="zh">'
              '<head><title>注释</title></head><body><h1>注释</h1>'
              '<p id="n2">注二：新愁，是今年秋天才有的心事。</p></body></html>')


container = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')
items = "".join(f'<item id="c{i}" href="c{i}.xhtml" media-type="application/xhtml+xml"/>' for i in range(1, count + 1))
items += "".join(f'<item id="f{i}" href="{name}" media-type="application/octet-stream"/>' for i, name in enumerate(fillers))
spine = "".join(f'<itemref idref="c{i}"/>' for i in range(1, count + 1))
if notes:
    items += '<item id="notes" href="notes.xhtml" media-type="application/xhtml+xml"/>'
    spine += '<itemref idref="notes" linear="no"/>'

opf = f'''<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="uid">urn:uuid:5b0c1c8e-0000-4000-8000-000000000017</dc:identifier>
<dc:title>{book_title}</dc:title><dc:creator>林岚</dc:creator><dc:language>zh</dc:language>
<meta property="dcterms:modified">2026-12-14T00:00:00Z</meta>{'' if no_cover else '<meta name="cover" content="cover-image"/>'}
</metadata>
<manifest>
<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
<item id="cover-image" href="{image_name}" media-type="image/png"{'' if no_cover else ' properties="cover-image"'}/>
{'' if no_cover else '<item id="cover" href="cover.xhtml" media-type="application/xhtml+xml"/>'}
{items}
</manifest>
<spine toc="ncx"{' page-progression-direction="rtl"' if vertical else ''}>{'' if no_cover else '<itemref idref="cover" linear="no"/>'}{spine}</spine>
</package>'''
nav_points = "".join(f'<li><a href="c{i}.xhtml">{t}</a></li>' for i, (t, _) in enumerate(chapters, 1))
nav = ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" '
       'xmlns:epub="http://www.idpf.org/2007/ops" lang="zh"><head><title>目录</title></head><body>'
       f'<nav epub:type="toc"><h1>目录</h1><ol>{nav_points}</ol></nav></body></html>')
ncx_points = "".join(f'<navPoint id="n{i}" playOrder="{i}"><navLabel><text>{t}</text></navLabel>'
                     f'<content src="c{i}.xhtml"/></navPoint>' for i, (t, _) in enumerate(chapters, 1))
ncx = ('<?xml version="1.0" encoding="utf-8"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">'
       '<head><meta name="dtb:uid" content="urn:uuid:5b0c1c8e-0000-4000-8000-000000000017"/></head>'
       f'<docTitle><text>{book_title}</text></docTitle><navMap>{ncx_points}</navMap></ncx>')
cover_page = ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>封面</title>'
              '</head><body><img src="cover.png" alt="封面"/></body></html>')

with zipfile.ZipFile(out, "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")  # stored first, as EPUB wants
    deflate = zipfile.ZIP_DEFLATED
    z.writestr("META-INF/container.xml", container, deflate)
    z.writestr("OEBPS/content.opf", opf, deflate)
    z.writestr("OEBPS/nav.xhtml", nav, deflate)
    z.writestr("OEBPS/toc.ncx", ncx, deflate)
    if not no_cover:
        z.writestr("OEBPS/cover.xhtml", cover_page, deflate)
    z.write(cover, f"OEBPS/{image_name}")
    for i, (title, word) in enumerate(chapters, 1):
        z.writestr(f"OEBPS/c{i}.xhtml", chapter(i, title, word), deflate)
    if notes:
        z.writestr("OEBPS/notes.xhtml", notes_page, deflate)
    for name in fillers:
        z.writestr(f"OEBPS/{name}", os.urandom(1 << 20))
