#!/usr/bin/env bash
# A second launch with a book while the app runs: from starting `lanjuan BOOK` until the running
# kernel's onFilesPicked has the book, beside a first start with a book (process start until
# the fresh kernel has it). Real binary, real session bus, real window under Xvfb.
# Usage: bench/handoff/run.sh BUILD_DIR [hand-offs] [first starts]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
[[ -x "$build/bin/lanjuan" ]] || { echo "build $build first" >&2; exit 1; }
if [[ -z "${LANJUAN_BENCH_INNER:-}" ]]; then
  # One X server and one session bus, as on a desktop: the second launch finds the first there.
  exec env LANJUAN_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
    bash "$here/run.sh" "$@" 2> >(grep -v -e dbus-daemon -e portal -e pw.conf -e SpiRegistry >&2)
fi
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
exec python3 "$here/handoff.py" "$build/bin/lanjuan" "${2:-10}" "${3:-5}"
