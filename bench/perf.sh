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

# The host's rows: the workspace and attachment channels and the command
# round trip, each as min / median / max of at least 5 runs beside the
# reference measured in the same run.
host_rows() {
  section "workspace from the page, beside a plain write + fsync + rename and the page's own decode + parse (5 MB: save <= 250 ms and <= 5x plain, read <= 1.5x decode + parse)"
  bench/workspace_bench

  section "20 MB attachment from the page, beside a plain write + fsync + rename and a plain read (each way <= 1000 ms; host growth <= the file's size)"
  bench/attachment_bench

  section "command round trip from the page (median of block timings), beside a bare WebKitGTK reply handler"
  bench/roundtrip_bench 2>/dev/null | grep '^BM_'
}
host_rows

section "start to first frame next to a bare WebKitGTK window (fresh <= 1.1x, 1,000 tasks <= 1.25x), PSS of the process tree (fresh <= 1.25x)"
node "$here/start_scripts.mjs" "$web/dist"
"$here/today_startup.sh" 5
section "where the web process's memory goes: the built interface in a bare WebKitGTK window beside a trivial page and beside its own markup and styles without script"
"$here/served_memory.sh" 5
"$here/startup.sh" .

section "the host process's own memory once settled (private dirty), beside a bare WebKitGTK window's UI process and one whose page has a composited layer"
"$here/host_memory.sh" 5

section "memory with use: 2,000 tasks (1,500 today), every page once (each Settings section, the calendar's views) and back on Today, beside a bare WebKitGTK window at the same moments (settled again within 1.1x of the settled start); the 40-minute loop is bench/memory_soak.py --only soak"
"$here/memory_soak.py" --only pages --runs 5

section "a tick, a title edited, a task added and one deleted on the today page of the program at 1,000, 10,000 and 20,000 tasks, beside ten tasks in the same run (painted within one frame, the save's request within 50 ms of the click, the first save no slower than the next)"
"$here/tick.sh" . 5

section "validateWorkspace, 10,000 tasks (<= 2x JSON.parse of the same text); the page's part of a save (1 MB <= 16 ms, 5 MB <= 50 ms)"
(cd "$web" && node model/bench/run.mjs workspaceBench saveBench)
# The same in the program's own page (its clock reads whole milliseconds); the
# page bench is this build folder's, named before the working folder changes.
build=$PWD
(cd "$web" && node model/bench/run.mjs --webkit "$build/bench/page_bench" workspaceBench saveBench)

section "month view of 100, 500 and 5,000 repeating tasks in Chromium, the first showing beside the program's (500: cold <= 100 ms in Chromium and <= 150 ms in the program, first and again <= 50 ms; 500 -> 5,000 <= 10x)"
(cd "$web" && node tasks/calendar/bench/run.mjs --program "$build/src/lib/quillora")

section "sync against the local backend: first sync of 10,000 tasks (<= 3000 ms), quiet cycle and 10 remote changes (<= 150 ms, one request per table), beside one bare HTTP round trip"
"$here/sync.sh" .
