#!/usr/bin/env bash
# The Debian package, when this machine has the tools to build one: the same files as an
# install under /usr, the dependencies dpkg-shlibdeps found, the recommended fonts and speech
# server, and no lintian error.
set -euo pipefail
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
work=$(mktemp -d /tmp/lanjuan-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=("$work"/out/lanjuan_"$VERSION"_*.deb)
[[ -f "${deb[0]}" ]] || fail "no lanjuan_${VERSION}_*.deb in: $(ls "$work/out")"

dpkg-deb -c "${deb[0]}" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort >"$work/packaged"
"$CMAKE" --install "$BUILD_DIR" --prefix "$work/usr" >/dev/null
(cd "$work/usr" && find . -type f -printf '%P\n') | LC_ALL=C sort >"$work/installed"
diff -u "$work/installed" "$work/packaged" || fail "the package's files differ from an install"

field() { dpkg-deb -f "${deb[0]}" "$1"; }
[[ "$(field Package)" == lanjuan && "$(field Version)" == "$VERSION" ]] || fail "package $(field Package) $(field Version)"
# Every library the binary links must come from a package it depends on.
depends=",$(field Depends | sed 's/ ([^)]*)//g; s/ //g'),"
[[ "$depends" == *,libgtk-3-0,* && "$depends" == *,libwebkit2gtk-4.1-0,* ]] || fail "Depends: $depends"
for soname in $(objdump -p "$BUILD_DIR/bin/lanjuan" | awk '$1 == "NEEDED" { print $2 }'); do
  file=$(ldconfig -p | awk -v so="$soname" '$1 == so && !found { print $NF; found = 1 }')
  # dpkg knows a library by the path its package shipped, before or after the /usr merge.
  owner=$(dpkg -S "$file" "$(readlink -f "$file")" 2>/dev/null | sed -n '1s/:.*//p') || true
  [[ -n "$owner" ]] || fail "no package owns $soname"
  [[ "$depends" == *",$owner,"* ]] || fail "Depends lacks $owner (for $soname): $depends"
done
recommends=$(field Recommends)
[[ "$recommends" == *fonts-noto-cjk* && "$recommends" == *speech-dispatcher* ]] || fail "Recommends: $recommends"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "${deb[0]}" >"$work/lintian.log" 2>&1 || true
  grep -v 'running with root privileges' "$work/lintian.log" || true
  ! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
else
  echo "lintian not installed: the package was not linted"
fi
echo "the package holds the installed files with computed dependencies"
