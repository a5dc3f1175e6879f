#!/usr/bin/env bash
# Three books handed over at once on the command line all reach the shelf, first as arriving,
# then stored, none opened; two of
# them have no cover and long titles (one Chinese, one a single unbreakable word), so their covers
# are drawn: every cover stays inside its own column, its title wrapped inside it, all covers
# are one size, and no two books' boxes overlap.
source "$(dirname "$0")/lib.sh"

books="$E2E_HOME/books"
mkdir -p "$books"
convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$E2E_HOME/cover.png" || fail "no cover image"
make_epub() { python3 "$(dirname "$0")/make_epub.py" "$@"; }
make_epub "$books/山居笔记.epub" "$E2E_HOME/cover.png"
make_epub --no-cover --title="山中岁月与溪边的人家：一部关于远方、归途和许多年以前那个秋天的长篇随笔集" \
  "$books/岁月.epub" "$E2E_HOME/cover.png"
make_epub --no-cover --title="Supercalifragilisticexpialidociousandaverylongwordthatnevercanbreak" \
  "$books/word.epub" "$E2E_HOME/cover.png"

start_wm
start_app "$E2E_BIN_DIR/shell_probe_harness" "$books/山居笔记.epub" "$books/岁月.epub" "$books/word.epub"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
# All three are on the shelf as soon as they are read, before any is stored.
wait_for_log '^\[JS\] library: shelf shows 3 books, 3 arriving$' 60 >/dev/null
wait_for_count '^\[JS\] library: added ' 3 60
wait_for_log '^\[JS\] library: shelf shows 3 books$' 30 >/dev/null
[[ $(count_log '^\[JS\] reader: opened ') == 0 ]] || fail "one of several books handed over was opened"
loaded=$(time_of '页面加载完成' 1)
shown=$(time_of 'library: shelf shows 3 books, 3 arriving' 1)
stored=$(time_of 'library: shelf shows 3 books$' 1)
echo "the three books were on the shelf $(((shown - loaded) / 1000)) ms after the kernel loaded, stored after $(((stored - loaded) / 1000)) ms"

# Each book's box and its cover's box as "left right top bottom", read from the page.
# The cover of the book that has one is drawn after the books are in.
page_script 'for (let i = 0; i < 100 && !document.querySelector("#shelf img.cover"); i++) await new Promise((r) => setTimeout(r, 100));
  const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom].map(Math.round).join(" "); };
  const books = [...document.querySelectorAll("#shelf .book")];
  jlog("boxes " + books.map((b) => box(b) + " " + box(b.querySelector(".cover")) + " " + b.querySelector(".cover").tagName +
    " " + Math.max(0, b.querySelector(".cover").scrollWidth - b.querySelector(".cover").clientWidth)).join(";"));'
boxes=$(wait_for_log '^\[JS\] boxes ' 10)
boxes=${boxes#*boxes }
echo "$boxes"
IFS=';' read -r -a rows <<<"$boxes"
[[ ${#rows[@]} == 3 ]] || fail "the shelf shows ${#rows[@]} books: $boxes"
drawn=0
for i in 0 1 2; do
  read -r l r t b cl cr ct cb tag spill <<<"${rows[$i]}"
  [[ $tag == DIV ]] && drawn=$((drawn + 1))
  ((spill == 0)) || fail "book $i's drawn title runs $spill px past its cover: $boxes"
  # Drawn or not, covers are one size, so the titles under them line up.
  ((i == 0)) && height=$((cb - ct))
  ((cb - ct == height)) || fail "book $i's cover is $((cb - ct)) px high, the first one's $height: $boxes"
  ((cl >= l && cr <= r && ct >= t && cb <= b)) || fail "book $i's cover ($cl-$cr) leaves its box ($l-$r): $boxes"
  for j in 0 1 2; do
    ((i < j)) || continue
    read -r l2 r2 t2 b2 _ <<<"${rows[$j]}"
    ((r <= l2 || r2 <= l || b <= t2 || b2 <= t)) || fail "books $i and $j overlap: $boxes"
  done
done
[[ $drawn == 2 ]] || fail "$drawn covers were drawn, not the two of the books without one: $boxes"
screenshot shelf-three-books
