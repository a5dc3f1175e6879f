#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the expected files, a desktop entry and
# AppStream metainfo that their validators pass without a warning, an icon at every size it
# claims, the version everywhere the same; then `make uninstall` takes it all away again.
set -euo pipefail
work=$(mktemp -d /tmp/lanjuan-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
id=com.vadiruzoz.Lanjuan
sizes=(16 22 24 32 48 64 128 256 512)
{
  echo bin/lanjuan
  echo lib/lanjuan/lanjuan-shell.so
  echo share/applications/$id.desktop
  echo share/doc/lanjuan/changelog.gz
  echo share/doc/lanjuan/copyright
  for size in "${sizes[@]}"; do echo "share/icons/hicolor/${size}x$size/apps/$id.png"; done
  echo share/icons/hicolor/scalable/apps/$id.svg
  echo share/man/man1/lanjuan.1.gz
  echo share/metainfo/$id.metainfo.xml
  (cd "$SOURCE_DIR/resources/www" && find . -type f -printf 'share/lanjuan/www/%P\n')
  # The kernel's npm packages, as the build installed them from the lock file.
  for package in foliate-js construct-style-sheets-polyfill; do
    (cd "$BUILD_DIR/kernel-npm/node_modules/$package" && find . -type f -printf "share/lanjuan/www/vendor/$package/%P\n")
  done
  # Of pdf.js only what the reader loads, its two modules named .js.
  pdfjs=share/lanjuan/www/vendor/pdfjs-dist
  printf '%s\n' "$pdfjs/build/pdf.js" "$pdfjs/build/pdf.worker.js" "$pdfjs/LICENSE" "$pdfjs/package.json"
  for folder in cmaps standard_fonts iccs wasm; do
    (cd "$BUILD_DIR/kernel-npm/node_modules/pdfjs-dist/$folder" && find . -type f -printf "$pdfjs/$folder/%P\n")
  done
} | LC_ALL=C sort >"$work/expected"
(cd "$prefix" && find . -type f -printf '%P\n' -o -type l -printf '%P\n') | LC_ALL=C sort >"$work/installed"
diff -u "$work/expected" "$work/installed" || fail "the installed files differ from the expected list"
[[ -x "$prefix/bin/lanjuan" ]] || fail "the binary is not executable"
cmp -s "$SOURCE_DIR/resources/www/index.html" "$prefix/share/lanjuan/www/index.html" || fail "the kernel differs"
locked=$(node -p 'require(process.argv[1]).packages["node_modules/foliate-js"].version' "$SOURCE_DIR/package-lock.json")
installed=$(node -p 'require(process.argv[1]).version' "$prefix/share/lanjuan/www/vendor/foliate-js/package.json")
[[ "$locked" == "$installed" ]] || fail "foliate-js $installed is installed, the lock file pins $locked"

entry="$prefix/share/applications/$id.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[[ "$report" != *"error:"* && "$report" != *"warning:"* ]] || fail "desktop-file-validate: $report"
key() { sed -n "s/^$1=//p" "$entry"; }
[[ "$(key Exec)" == "lanjuan %U" ]] || fail "Exec=$(key Exec)"
[[ "$(key Icon)" == "$id" ]] || fail "Icon=$(key Icon)"
[[ "$(key Name)" == "岚卷" ]] || fail "Name=$(key Name)"
# E-books only: plain text, HTML, Markdown, PDF and Word files keep their usual applications first.
[[ "$(key MimeType)" == "application/epub+zip;application/x-mobipocket-ebook;application/vnd.amazon.mobi8-ebook;" ]] ||
  fail "MimeType=$(key MimeType)"

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
report=$(appstreamcli validate --no-net --strict --explain "$metainfo" 2>&1) || fail "appstreamcli: $report"
grep -qF "<release version=\"$VERSION\" " "$metainfo" || fail "the metainfo names no release $VERSION"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "no launchable"
shot="$SOURCE_DIR/resources/desktop/screenshots/main-window.png"
dimensions=$(identify -format 'width="%w" height="%h"' "$shot")
grep -qF "<image type=\"source\" $dimensions>" "$metainfo" || fail "the screenshot is not declared as $dimensions"
[[ "$(zcat "$prefix/share/doc/lanjuan/changelog.gz" | head -1)" == "lanjuan ($VERSION) unstable; urgency=medium" ]] ||
  fail "the changelog does not start with $VERSION"

for size in "${sizes[@]}"; do
  icon="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
  [[ "$(identify -format '%wx%h' "$icon")" == "${size}x$size" ]] || fail "$icon is $(identify -format '%wx%h' "$icon")"
done
# The 16 px rendering is not blank: the tile and the book differ in colour.
[[ $(convert "$prefix/share/icons/hicolor/16x16/apps/$id.png" -format '%k' info:) -gt 8 ]] || fail "the 16 px icon is blank"

make -s -C "$SOURCE_DIR" uninstall BUILD_DIR="$BUILD_DIR" >/dev/null
left=$(cd "$prefix" && find . -type f -o -type l)
[[ -z "$left" ]] || fail "uninstall left: $left"
[[ ! -e "$prefix/share/lanjuan" && ! -e "$prefix/share/doc/lanjuan" ]] || fail "uninstall left the app's folders"
echo "installed $(wc -l <"$work/installed") files that validate, and uninstalled them"
