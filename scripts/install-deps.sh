#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent and silent when everything is present; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache lld patch
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev nlohmann-json3-dev
  libarchive-dev libssl-dev libspeechd-dev zlib1g-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  xvfb xauth dbus dbus-x11 imagemagick xdotool openbox x11-utils python3
  # pango-view lays out the PDF with Chinese text that an e2e run reads
  pango1.0-tools
  # Desktop integration: icon rendering, entry and metainfo checks, gio for "Open With", the .deb
  librsvg2-bin desktop-file-utils appstream libglib2.0-bin curl dpkg-dev lintian
  # The kernel's Chinese text and its emoji, drawn as boxes without them
  fonts-noto-cjk fonts-noto-color-emoji
  # An e2e run checks the app under a locale whose decimal separator is a comma.
  locales
  # System speech and its tests: the daemon with its espeak-ng module, a sound server to play
  # into a null sink, parec to record it, espeak-ng for the stand-in engines' WAV files.
  speech-dispatcher speech-dispatcher-espeak-ng pulseaudio pulseaudio-utils espeak-ng
  # WebKit's sandbox of the web processes, which the app turns on when it can be made
  bubblewrap xdg-dbus-proxy
)
case "${1:-}" in
  # foliate: the peer reader of bench/reader, which reads the screen with tesseract's Chinese model.
  --bench) packages+=(libbenchmark-dev wrk nginx-light libarchive-tools foliate tesseract-ocr tesseract-ocr-chi-sim) ;;
  # libFuzzer and the sanitizer runtimes come with clang's compiler-rt.
  --fuzz) packages+=(clang libclang-rt-14-dev) ;;
  # make lint: the version its checks and findings were chosen with.
  --lint) packages+=(clang-tidy-14) ;;
esac
# The page-script and kernel tests run in Node, and the build installs the kernel's pinned
# packages with npm; a machine that already has them (a Node that bundles npm) keeps them.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  echo "Generating the locale de_DE.UTF-8"
  $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
