#!/usr/bin/env bash
# Sets up, builds and starts Quillora. Builds only the program (no tests, no
# benchmarks, no packages that only the tests need) in build-program/; with
# nothing changed since the last run it starts within seconds. Extra
# arguments go to the program (for example --background).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --program
program=${QUILLORA_PROGRAM_BUILD_DIR:-build-program}/src/lib/quillora
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "==> Starting Quillora ($program) under Xvfb: no display found"
  exec xvfb-run -a dbus-run-session -- env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 "$program" "$@"
fi
echo "==> Starting Quillora ($program)"
exec env GDK_BACKEND=x11 "$program" "$@"
