#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
#   install-deps.sh             everything (the test command)
#   install-deps.sh --program   only what building and running the program needs
# Idempotent: with nothing missing it runs no apt at all.
set -euo pipefail

# Building and running the program (the backend's libraries too: the one
# configure step covers both), and making its Debian packages (cpack reads
# the binaries' types with file).
program_packages=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libfontconfig-dev
  nlohmann-json3-dev libsimdjson-dev libsodium-dev libbrotli-dev libcurl4-openssl-dev libidn2-dev
  libdbusmenu-glib-dev libsecret-1-dev
  xvfb xauth dbus
  fonts-noto-cjk fonts-noto-core
  libpq-dev libboost1.81-dev libssl-dev
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev libpulse-dev
  gstreamer1.0-libav gstreamer1.0-plugins-bad
  nodejs npm
  file
)
# The tests, the benchmarks, the data generators and the packages' checks.
test_packages=(
  curl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  x11-utils xdotool wmctrl openbox
  python3 python3-dbusmock python3-gi python3-aiosmtpd
  python3-icalendar golang-github-arran4-golang-ical-dev libreoffice-calc-nogui
  webkit2gtk-driver
  chromium
  postgresql-15
  pulseaudio pulseaudio-utils espeak-ng sox
  librsvg2-bin ffmpeg minisign
  valgrind
  opencc
  dpkg-dev desktop-file-utils appstream lintian
)

packages=("${program_packages[@]}")
if [[ ${1:-} != --program ]]; then packages+=("${test_packages[@]}"); fi

# One query for all: the packages dpkg reports as installed.
declare -A installed=()
while read -r name status; do
  [[ $status == installed ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n ${installed[$p]:-} ]] || missing+=("$p")
done

# Node.js and npm usually come with the machine; only install Debian's when absent.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

# Another program may be using the package manager (an unattended upgrade, a second set-up): apt
# waits up to lock_wait seconds for dpkg's lock and says so ("Waiting for cache lock"); its other
# locks (the package lists', the downloads'), which it does not wait for, make the command fail
# at once, so it is tried again until the same time is up, saying who holds the lock.
lock_wait=300
apt_get() {
  local errors deadline=$((SECONDS + lock_wait)) said=""
  errors=$(mktemp)
  while ! $SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$errors"; do
    if ! grep -q "Could not get lock" "$errors" || ((SECONDS >= deadline)); then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    if [[ -z $said ]]; then
      echo "==> Waiting (up to $((lock_wait / 60)) minutes) for the package manager: $(grep -m1 -o 'Could not get lock.*' "$errors")"
      said=1
    fi
    sleep 5
  done
  cat "$errors" >&2
  rm -f "$errors"
}

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -y
  apt_get install -y --no-install-recommends "${missing[@]}"
fi
