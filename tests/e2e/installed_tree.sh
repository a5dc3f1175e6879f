#!/usr/bin/env bash
# An install into a fresh prefix runs on its own: a book opened through the installed desktop
# entry (as a file manager's "Open With" does it) starts the installed binary, which serves the
# installed kernel and gets the book; the window carries the entry's class and the themed icon.
# The window's screenshot is the one the AppStream metainfo shows.
source "$(dirname "$0")/lib.sh"

prefix="$E2E_HOME/prefix"
"$E2E_CMAKE" --install "$E2E_BUILD_DIR" --prefix "$prefix" >/dev/null || fail "install failed"
entry="$prefix/share/applications/com.vadiruzoz.Lanjuan.desktop"
echo "from the installed tree" >"$prefix/share/lanjuan/www/installed-marker.txt"
export PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$prefix/share:/usr/share"

books="$E2E_HOME/books"
mkdir -p "$books"
book="$books/山中 小记.epub"
convert -size 400x600 gradient:'#2f6f9f-#9fd3c7' "$E2E_HOME/cover.png" || fail "no cover image"
python3 "$(dirname "$0")/make_epub.py" "$book" "$E2E_HOME/cover.png"

start_wm
gio launch "$entry" "$book" >"$APP_LOG" 2>&1 || fail "gio could not launch the desktop entry"
for _ in $(seq 100); do
  for pid in $(pgrep -x lanjuan); do
    [[ "$(readlink "/proc/$pid/exe")" == "$prefix/bin/lanjuan" ]] && APP_PID=$pid
  done
  [[ -n "$APP_PID" ]] && break
  sleep 0.1
done
[[ -n "$APP_PID" ]] || fail "the installed binary did not start"

line=$(wait_for_log '^\[KivApp\] 页面加载完成: ' 90)
[[ "$line" =~ ^\[KivApp\]\ 页面加载完成:\ http://127\.0\.0\.1:([0-9]+)/$ ]] || fail "unexpected loaded line: $line"
port="${BASH_REMATCH[1]}"
[[ "$(curl -s "http://127.0.0.1:$port/installed-marker.txt")" == "from the installed tree" ]] ||
  fail "the installed binary does not serve the installed kernel"
wait_for_log '^\[JS\] reader: ready$' 60 >/dev/null
wait_for_log '^\[JS\] library: added 山居笔记$' 60 >/dev/null
wait_for_log '^\[JS\] reader: opened 山居笔记 from the start$' 60 >/dev/null

window=$(main_window_id)
class=$(xprop -id "$window" WM_CLASS)
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ "$class" == *", \"$wm_class\"" ]] || fail "window class $class does not match StartupWMClass=$wm_class"
# A name the theme cannot resolve leaves the window without any icon.
icon=$(xprop -id "$window" _NET_WM_ICON)
[[ "$icon" == *"Icon (32 x 32)"* ]] || fail "the window has no icon from the installed theme: ${icon:0:80}"
sleep 6  # the reader's note on the added book has gone
import -window "$window" "$E2E_ARTIFACTS/appstream-main-window.png" || fail "no screenshot"
echo "the installed tree opened a book through its desktop entry and served its own kernel"
