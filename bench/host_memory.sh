#!/usr/bin/env bash
# The memory the program's host process wrote (private dirty, its WebKit
# processes not counted) once settled, beside the UI process of a bare
# WebKitGTK window with a trivial page and of one whose page has a composited
# layer, started at the same moment; min / median / max of RUNS (default 5).
# A fresh user's start, measured SETTLE seconds after it (default 30), with the
# number of shared libraries each has mapped then.
# Run from the build folder, under Xvfb:
#   xvfb-run -a -s "-screen 0 1920x1080x24" env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/host_memory.sh
set -euo pipefail
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec dbus-run-session -- "$0" "$@"; fi
runs=${1:-5}
settle=${2:-30}
build=$PWD
work=$(mktemp -d /tmp/quillora-host-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT

dirty() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup"; }
libraries() { grep -oE '/[^ ]+\.so[.0-9]*$' "/proc/$1/maps" | sort -u | wc -l; }
spread() { sort -n | awk '{v[NR] = $1} END {printf "%.1f / %.1f / %.1f MB", v[1] / 1024, v[int((NR + 1) / 2)] / 1024, v[NR] / 1024}'; }
count() { sort -n | awk '{v[NR] = $1} END {printf "%d / %d / %d", v[1], v[int((NR + 1) / 2)], v[NR]}'; }

: >"$work/app" && : >"$work/bare" && : >"$work/layer" && : >"$work/libraries"
for ((i = 0; i < runs; i++)); do
  home=$work/home-$i
  mkdir -p "$home/run" "$home/data" "$home/config" "$home/cache" && chmod 700 "$home/run"
  HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache "$build/src/lib/quillora" >/dev/null 2>&1 &
  app=$!
  "$build/bench/bare_webview" >/dev/null 2>&1 &
  bare=$!
  "$build/bench/bare_webview" --layer >/dev/null 2>&1 &
  layer=$!
  sleep "$settle"
  dirty "$app" >>"$work/app"
  dirty "$bare" >>"$work/bare"
  dirty "$layer" >>"$work/layer"
  echo "$(libraries "$app") $(libraries "$bare")" >>"$work/libraries"
  kill "$app" "$bare" "$layer"
  wait "$app" "$bare" "$layer" 2>/dev/null || true
done
echo "host process private dirty ${settle} s after a fresh start, min / median / max of $runs:"
echo "  program $(spread <"$work/app")   bare window $(spread <"$work/bare")   bare window with a layer $(spread <"$work/layer")"
paste "$work/app" "$work/bare" "$work/layer" | awk '{print $1 - $2, $1 - $3}' >"$work/diff"
echo "  program - bare $(cut -d' ' -f1 "$work/diff" | spread)   program - bare with a layer $(cut -d' ' -f2 "$work/diff" | spread)"
echo "  shared libraries mapped: program $(cut -d' ' -f1 "$work/libraries" | count)   bare window $(cut -d' ' -f2 "$work/libraries" | count)"
