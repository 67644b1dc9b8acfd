#!/usr/bin/env bash
# Prints where the web process's memory goes, without the program's host: the
# built interface served to a bare WebKitGTK window (bench/served_window),
# beside a trivial page and beside the interface's own finished markup with
# its styles and no script (taken from the interface's first run in the same
# window). Each is the memory the whole process tree wrote (private dirty),
# 2 s after the page is on screen, over several alternating runs, each
# printed, then min / median / max and each median's ratio to the trivial
# page's. The window gives its WebKit processes the environment the program
# gives its own (its fixed heap trim threshold and one script compiler thread
# per tier).
# Run from the build folder, after the interface is built (npm run build):
#   xvfb-run -a -s "-screen 0 1920x1080x24" env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/served_memory.sh [runs]
set -euo pipefail
runs=${1:-5}
here=$(cd "$(dirname "$0")" && pwd)
dist=$here/../web/dist
window=$PWD/bench/served_window
[[ -f $dist/index.html ]] || { echo "served_memory: build the interface first (cd web && npm run build)" >&2; exit 2; }
[[ -x $window ]] || { echo "served_memory: run from the build folder (bench/served_window not found)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=process_tree.sh
source "$here/process_tree.sh"
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# Starts the window on FOLDER's PAGE, waits until it has painted and 2 s more,
# and prints the tree's private dirty kB. Extra arguments go to the window.
measure() {
  local folder=$1 page=$2 out pid i
  shift 2
  out=$work/out
  : >"$out"
  "$window" "$folder" "$page" "$@" >"$out" 2>"$work/err" &
  pid=$!
  for ((i = 0; i < 3000; i++)); do
    grep -q painted "$out" && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; echo "served_memory: the window ended early" >&2; exit 1; }
    sleep 0.01
  done
  grep -q painted "$out" || { echo "served_memory: $folder/$page did not paint within 30 s" >&2; exit 1; }
  sleep 2
  dirty_tree "$pid"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

mkdir -p "$work/trivial" "$work/markup"
printf '<!doctype html><html><body><div id="root">Quillora</div></body></html>\n' >"$work/trivial/index.html"
# The markup as the interface left it once its shell was in, with every
# script, module preload and template taken out; its styles stay, read from
# the same built files.
measure "$dist" index.html --dump "$work/rendered.html" >/dev/null
ln -s "$dist/assets" "$work/markup/assets"
node -e '
  const fs = require("fs");
  const page = fs.readFileSync(process.argv[1], "utf8")
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, "")
    .replace(/<link\b[^>]*rel="modulepreload"[^>]*>/g, "")
    .replace(/<template\b[^>]*>[\s\S]*?<\/template>/g, "");
  fs.writeFileSync(process.argv[2], page);
' "$work/rendered.html" "$work/markup/index.html"
elements=$(grep -o '<[a-zA-Z][a-zA-Z0-9-]*' "$work/markup/index.html" | wc -l)

printf '%-4s %12s %12s %12s   (kB written by the process tree, 2 s after painting)\n' run trivial markup interface
: >"$work/trivial.kb"
: >"$work/markup.kb"
: >"$work/interface.kb"
for ((run = 1; run <= runs; run++)); do
  t=$(measure "$work/trivial" index.html)
  m=$(measure "$work/markup" index.html)
  a=$(measure "$dist" index.html)
  echo "$t" >>"$work/trivial.kb"
  echo "$m" >>"$work/markup.kb"
  echo "$a" >>"$work/interface.kb"
  printf '%-4s %12s %12s %12s\n' "$run" "$t" "$m" "$a"
done

trivial=$(median <"$work/trivial.kb")
echo
printf '%-64s %8s %8s %8s %8s\n' "MB written (min / median / max)" min median max "x trivial"
for name in trivial markup interface; do
  label=$name
  [[ $name == markup ]] && label="the interface's markup and styles, no script ($elements elements)"
  [[ $name == interface ]] && label="the interface running"
  sort -n "$work/$name.kb" | awk -v label="$label" -v base="$trivial" '
    {v[NR] = $1}
    END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%-64s %8.1f %8.1f %8.1f %8.2f\n", substr(label, 1, 64), v[1] / 1024, m / 1024, v[NR] / 1024, m / base
    }'
done
