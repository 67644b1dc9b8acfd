#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped by apt-get.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  nlohmann-json3-dev libsimdjson-dev libsodium-dev libbrotli-dev libcurl4-openssl-dev libidn2-dev
  libdbusmenu-glib-dev libsecret-1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus x11-utils xdotool wmctrl openbox
  python3 python3-dbusmock python3-gi python3-aiosmtpd
  python3-icalendar golang-github-arran4-golang-ical-dev libreoffice-calc-nogui
  webkit2gtk-driver
  chromium
  fonts-noto-cjk fonts-noto-core
  postgresql-15 libpq-dev libcpp-httplib-dev libssl-dev
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev pulseaudio pulseaudio-utils espeak-ng sox
  librsvg2-bin ffmpeg gstreamer1.0-libav gstreamer1.0-plugins-bad minisign
  opencc
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm usually come with the machine; only install Debian's when absent.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -y
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
