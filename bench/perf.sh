#!/usr/bin/env bash
# Prints the performance figures of the workspace, attachments, start-up,
# command round trip, month view and validation side by side in one run, each
# beside its budget. Budgets are read from these figures, never asserted.
# Run from the build folder (the web folder is found beside it):
#   xvfb-run -a -s "-screen 0 1920x1080x24" env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/perf.sh
#   --cpus LIST  pins every process of the run to those cores (taskset -c LIST)
set -uo pipefail
if [[ ${1:-} == --cpus ]]; then
  cpus=$2
  shift 2
  exec taskset -c "$cpus" "$0" "$@"
fi
# A desktop session has a session bus; without one the program's first D-Bus
# call would start a bus of its own and count that in its start-up.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec dbus-run-session -- "$0" "$@"; fi
here=$(cd "$(dirname "$0")" && pwd)
web=$here/../web

section() { printf '\n== %s\n' "$1"; }

section "workspace from the page: save and read next to a plain write + fsync + rename (5 MB: save <= 250 ms and <= 3x plain, read <= 150 ms)"
bench/workspace_bench

section "20 MB attachment from the page (each <= 1000 ms)"
bench/attachment_bench

section "start to first frame next to a bare WebKitGTK window (fresh <= 1.1x, 1,000 tasks <= 1.25x), PSS of the process tree (fresh <= 1.25x)"
node "$here/start_scripts.mjs" "$web/dist"
"$here/today_startup.sh" 5
"$here/startup.sh" .

section "command round trip from the page (median of block timings)"
bench/roundtrip_bench 2>/dev/null | grep '^BM_'

section "validateWorkspace, 10,000 tasks (<= 2x JSON.parse of the same text); the page's part of a save (1 MB <= 16 ms, 5 MB <= 50 ms)"
(cd "$web" && node model/bench/run.mjs workspaceBench saveBench)
# The same in the program's own page (its clock reads whole milliseconds).
(cd "$web" && node model/bench/run.mjs --webkit "$PWD/bench/page_bench" workspaceBench saveBench)

section "month view of 100, 500 and 5,000 repeating tasks in Chromium (500: cold <= 100 ms, first and again <= 50 ms; 500 -> 5,000 <= 10x)"
(cd "$web" && node tasks/calendar/bench/run.mjs)
