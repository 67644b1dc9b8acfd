#!/usr/bin/env bash
# Prints time from process start to the first finished load of window main,
# and the proportional memory (PSS) of the whole process tree, for the
# program and for a bare WebKitGTK window, with the memory each tree wrote
# (private dirty) beside it: PSS moves with how many other WebKit programs
# on the machine share the library pages, the written memory does not. The program runs as a user would
# start it: the hooks folder only lets it drop a file when main's page has
# loaded; automation and developer extras stay off. Run from the build folder:
#   xvfb-run -a env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/startup.sh
set -euo pipefail
# A desktop session has a session bus; without one the program's first D-Bus
# call would start a bus of its own and count that in its start-up.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec dbus-run-session -- "$0" "$@"; fi
build=${1:-.}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=process_tree.sh
source "$(dirname "$0")/process_tree.sh"

mkdir -p "$work/hooks" "$work/run" && chmod 700 "$work/run"
open_wait_pipe
unset QUILLORA_TEST_AUTOMATION
start=$(date +%s%N)
XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config QUILLORA_TEST_HOOKS=$work/hooks \
  "$build/src/lib/quillora" >/dev/null 2>&1 &
pid=$!
wait_for_file "$work/hooks/main.loaded"
app_ms=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 2
app_pss=$(pss_tree $pid)
app_dirty=$(dirty_tree $pid)
kill $pid

start=$(date +%s%N)
coproc BARE { "$build/bench/bare_webview" 2>/dev/null; }
read -r _ <&"${BARE[0]}"
bare_ms=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 2
bare_pss=$(pss_tree $BARE_PID)
bare_dirty=$(dirty_tree $BARE_PID)
kill $BARE_PID

echo "start to first load: quillora ${app_ms} ms, bare WebKitGTK ${bare_ms} ms (ratio $(awk "BEGIN{printf \"%.2f\", $app_ms/$bare_ms}"), target <= 1.2)"
echo "PSS of process tree: quillora ${app_pss} kB, bare WebKitGTK ${bare_pss} kB (ratio $(awk "BEGIN{printf \"%.2f\", $app_pss/$bare_pss}"), target <= 1.25)"
echo "written memory (private dirty) of process tree: quillora ${app_dirty} kB, bare WebKitGTK ${bare_dirty} kB (ratio $(awk "BEGIN{printf \"%.2f\", $app_dirty/$bare_dirty}"))"
