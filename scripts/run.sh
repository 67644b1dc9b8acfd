#!/usr/bin/env bash
# Sets up, builds and starts Quillora. Extra arguments go to the program
# (for example --background).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build_dir=${QUILLORA_BUILD_DIR:-build}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found; starting under Xvfb." >&2
  exec xvfb-run -a dbus-run-session -- env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 "$build_dir/src/lib/quillora" "$@"
fi
exec env GDK_BACKEND=x11 "$build_dir/src/lib/quillora" "$@"
