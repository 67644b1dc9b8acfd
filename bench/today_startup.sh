#!/usr/bin/env bash
# Prints, side by side, the time from process start to the first frame (the
# first contentful paint) of a fresh user's first start and of a start with a
# 1,000-task workspace, and to the first painted frame of the today page
# with those tasks, against a bare WebKitGTK window showing a
# trivial page; and the proportional memory (PSS) of each whole process tree,
# with the memory only that tree holds (private) and the part of it the tree
# wrote (private dirty) beside it,
# once painted. Several alternating runs, each printed, then the medians. The
# program runs as a user would start it after the first time (one unmeasured
# start fills the data folder each run starts from): the hooks folder only
# lets a script in window main report the paint times.
# Run from the build folder:
#   xvfb-run -a -s "-screen 0 1920x1080x24" env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/today_startup.sh [runs]
set -euo pipefail
# A desktop session has a session bus; without one the program's first D-Bus
# call would start a bus of its own and count that in its start-up.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec dbus-run-session -- "$0" "$@"; fi
build=.
runs=${1:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=process_tree.sh
source "$(dirname "$0")/process_tree.sh"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

node "$here/workspace_fixture.mjs" 1000 >"$work/workspace-v2.json"
open_wait_pipe
unset QUILLORA_TEST_AUTOMATION

# Resolves with the wall-clock time of the first frame painted after the
# today page shows its task rows, and where the time went: milliseconds from
# the page's navigation start to its scripts having run (DOMContentLoaded),
# the shell (not the frame the page's markup draws before it) and then the
# today page's rows entering the document, the style
# and layout each of those needed (forced at once, as the next frame would),
# and the first contentful paint. The script starts when main's page has
# loaded, which is before the shell renders.
cat >"$work/today.js" <<'JS'
const at = {};
const watch = [['shell', '[data-testid="app-root"]'], ['rows', '.tw-workspace .tw-task-row']];
const look = () => {
  for (const [name, selector] of watch) {
    if (at[name] !== undefined || !document.querySelector(selector)) continue;
    at[name] = performance.now();
    document.body.getBoundingClientRect();
    at[name + 'Layout'] = performance.now() - at[name];
  }
};
look();
const observer = new MutationObserver(look);
observer.observe(document, { subtree: true, childList: true });
const rows = () => document.querySelectorAll('.tw-workspace .tw-task-row').length;
for (let i = 0; i < 6000 && rows() === 0; i++) await new Promise((ok) => setTimeout(ok, 5));
await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
observer.disconnect();
const navigation = performance.getEntriesByType('navigation')[0];
const contentful = performance.getEntriesByName('first-contentful-paint')[0];
return {
  navigation: performance.timeOrigin,
  painted: performance.timeOrigin + performance.now(),
  rows: rows(),
  phases: {
    scripts: navigation ? navigation.domContentLoadedEventStart : -1,
    shell: at.shell ?? -1,
    shellLayout: at.shellLayout ?? -1,
    contentful: contentful ? contentful.startTime : -1,
    rows: at.rows ?? -1,
    rowsLayout: at.rowsLayout ?? -1,
  },
};
JS

# A fresh user's start has no rows to wait for: it answers once the first
# contentful paint is known, in the same shape.
cat >"$work/fresh.js" <<'JS'
const paint = () => performance.getEntriesByName('first-contentful-paint')[0];
for (let i = 0; i < 6000 && !paint(); i++) await new Promise((ok) => setTimeout(ok, 5));
const navigation = performance.getEntriesByType('navigation')[0];
return {
  navigation: performance.timeOrigin,
  painted: performance.timeOrigin + performance.now(),
  rows: 0,
  phases: { scripts: navigation ? navigation.domContentLoadedEventStart : -1, contentful: paint() ? paint().startTime : -1 },
};
JS

prepare_home() {
  local home=$1
  mkdir -p "$home/hooks" "$home/run" "$home/data/com.quillora.desktop" && chmod 700 "$home/run"
  cp "$work/workspace-v2.json" "$home/data/com.quillora.desktop/"
  cp "$work/today.js" "$home/hooks/main.js"
}

start_program() {
  local home=$1
  HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache QUILLORA_TEST_HOOKS=$home/hooks "$build/src/lib/quillora" >/dev/null 2>&1 &
}

# The data folder of a user who has started the program before.
prepare_home "$work/used"
start_program "$work/used"
used_pid=$!
wait_for_file "$work/used/hooks/main.result.json"
sleep 3
kill "$used_pid" && wait "$used_pid" 2>/dev/null || true
rm -f "$work/used/hooks"/main.*
rm -rf "$work/used/run"/*

run_app() {
  local home=$work/app-$1
  cp -a "$work/used" "$home"
  cp "$work/today.js" "$home/hooks/main.js"
  local start pid
  start=$(now_ms)
  start_program "$home"
  pid=$!
  wait_for_file "$home/hooks/main.result.json"
  local painted rows phases
  painted=$(node -e 'const r=require(process.argv[1]);console.log(Math.round(r.painted))' "$home/hooks/main.result.json")
  rows=$(node -e 'console.log(require(process.argv[1]).rows)' "$home/hooks/main.result.json")
  # start->navigation, then each phase from navigation start
  phases=$(node -e '
    const r = require(process.argv[1]);
    const p = r.phases;
    console.log([r.navigation - Number(process.argv[2]), p.scripts, p.shell, p.shellLayout, p.contentful, p.rows, p.rowsLayout]
      .map((v) => Math.round(v)).join(","));' "$home/hooks/main.result.json" "$start")
  sleep 2
  echo "$((painted - start)) $(pss_tree $pid) $rows $phases $(pss_parts $pid | tr ' ' ,) $(private_tree $pid) $(dirty_tree $pid)"
  kill $pid
  wait $pid 2>/dev/null || true
}

# A user's first start: no workspace, no record of a frame, nothing cached.
run_fresh() {
  local home=$work/fresh-$1
  prepare_home "$home"
  rm -f "$home/data/com.quillora.desktop/workspace-v2.json"
  cp "$work/fresh.js" "$home/hooks/main.js"
  local start pid
  start=$(now_ms)
  start_program "$home"
  pid=$!
  wait_for_file "$home/hooks/main.result.json"
  local first
  first=$(node -e '
    const r = require(process.argv[1]);
    console.log(Math.round(r.navigation - Number(process.argv[2]) + r.phases.contentful));' "$home/hooks/main.result.json" "$start")
  sleep 2
  echo "$first $(pss_tree $pid) $(private_tree $pid) $(dirty_tree $pid)"
  kill $pid
  wait $pid 2>/dev/null || true
}

run_bare() {
  local start painted navigation contentful
  start=$(now_ms)
  coproc BARE { "$build/bench/bare_webview" 2>/dev/null; }
  read -r _ <&"${BARE[0]}"
  read -r _ painted navigation contentful <&"${BARE[0]}"
  sleep 2
  echo "$(( ${painted%.*} - start )) $(pss_tree $BARE_PID) $(( ${navigation%.*} - start ))" \
    "$(pss_parts $BARE_PID | tr ' ' ,) $(( ${contentful%.*} - start )) $(private_tree $BARE_PID) $(dirty_tree $BARE_PID)"
  kill $BARE_PID
  wait $BARE_PID 2>/dev/null || true
}

ratio() { awk "BEGIN{printf \"%.2f\", $1/$2}"; }

: >"$work/app" && : >"$work/bare" && : >"$work/phases" && : >"$work/fresh"
for i in $(seq "$runs"); do
  read -r fresh_first fresh_pss fresh_private fresh_dirty < <(run_fresh "$i")
  echo "$fresh_first $fresh_pss $fresh_private $fresh_dirty" >>"$work/fresh"
  echo "run $i: fresh user: first frame ${fresh_first} ms, PSS ${fresh_pss} kB, private ${fresh_private} kB (dirty ${fresh_dirty} kB)"
  read -r app_ms app_pss rows phases app_parts app_private app_dirty < <(run_app "$i")
  read -r bare_ms bare_pss bare_nav bare_parts bare_first bare_private bare_dirty < <(run_bare)
  IFS=, read -r nav scripts shell shell_layout contentful row_ms rows_layout <<<"$phases"
  app_first=$((nav + contentful))
  echo "run $i: first frame ${app_first} ms, today page painted ${app_ms} ms (${rows} rows), PSS ${app_pss} kB" \
    "| bare WebKitGTK first frame ${bare_first} ms, painted after load ${bare_ms} ms, PSS ${bare_pss} kB"
  echo "  PSS host,web,network process kB: quillora ${app_parts}, bare ${bare_parts}; private kB: quillora ${app_private}," \
    "bare ${bare_private} (dirty: quillora ${app_dirty}, bare ${bare_dirty}); bare: navigation starts ${bare_nav} ms after start"
  echo "  quillora: navigation starts ${nav} ms after start; from there: first contentful paint ${contentful} ms," \
    "scripts run ${scripts} ms, shell in the document ${shell} ms (style and layout ${shell_layout} ms)," \
    "today rows in the document ${row_ms} ms (style and layout ${rows_layout} ms)"
  echo "$app_ms $app_pss $app_first $app_private $app_dirty" >>"$work/app"
  echo "$phases" >>"$work/phases"
  echo "$bare_ms $bare_pss $bare_first $bare_private $bare_dirty" >>"$work/bare"
done
column_median() { cut -d' ' -f"$2" "$1" | median; }
# min / median / max of a column
spread() { cut -d' ' -f"$2" "$1" | sort -n | awk '{v[NR]=$1} END {m=(NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%s / %s / %s", v[1], m, v[NR]}'; }
echo "start to first frame, min / median / max ms: fresh user $(spread "$work/fresh" 1), 1,000 tasks $(spread "$work/app" 3)," \
  "bare WebKitGTK $(spread "$work/bare" 3)"
echo "PSS of the process tree, min / median / max kB: fresh user $(spread "$work/fresh" 2), 1,000 tasks $(spread "$work/app" 2)," \
  "bare WebKitGTK $(spread "$work/bare" 2)"
echo "private memory of the process tree (memory no other process shares), min / median / max kB: fresh user" \
  "$(spread "$work/fresh" 3), 1,000 tasks $(spread "$work/app" 4), bare WebKitGTK $(spread "$work/bare" 4)"
echo "private dirty memory of the process tree (what it wrote; steadier than private), min / median / max kB: fresh user" \
  "$(spread "$work/fresh" 4), 1,000 tasks $(spread "$work/app" 5), bare WebKitGTK $(spread "$work/bare" 5)"
fresh_first=$(column_median "$work/fresh" 1)
fresh_pss=$(column_median "$work/fresh" 2)
app_first=$(column_median "$work/app" 3)
bare_first=$(column_median "$work/bare" 3)
app_ms=$(column_median "$work/app" 1)
bare_ms=$(column_median "$work/bare" 1)
app_pss=$(column_median "$work/app" 2)
bare_pss=$(column_median "$work/bare" 2)
echo "median start to first frame: fresh user ${fresh_first} ms (ratio $(ratio "$fresh_first" "$bare_first"), target <= 1.1)," \
  "1,000 tasks ${app_first} ms (ratio $(ratio "$app_first" "$bare_first"), target <= 1.25), bare WebKitGTK ${bare_first} ms"
echo "median start to the today page with 1,000 tasks painted: ${app_ms} ms, bare WebKitGTK painted after load" \
  "${bare_ms} ms (ratio $(ratio "$app_ms" "$bare_ms"))"
echo "median PSS of process tree: fresh user ${fresh_pss} kB (ratio $(ratio "$fresh_pss" "$bare_pss"), target <= 1.25)," \
  "1,000 tasks ${app_pss} kB (ratio $(ratio "$app_pss" "$bare_pss")), bare WebKitGTK ${bare_pss} kB"
echo "median private memory of process tree: fresh user $(column_median "$work/fresh" 3) kB (ratio" \
  "$(ratio "$(column_median "$work/fresh" 3)" "$(column_median "$work/bare" 4)")), 1,000 tasks $(column_median "$work/app" 4) kB" \
  "(ratio $(ratio "$(column_median "$work/app" 4)" "$(column_median "$work/bare" 4)")), bare WebKitGTK $(column_median "$work/bare" 4) kB"
phase() { cut -d, -f"$1" "$work/phases" | median; }
echo "median phases of quillora: navigation starts $(phase 1) ms after start; from navigation start:" \
  "first contentful paint $(phase 5) ms, scripts run $(phase 2) ms, shell in the document $(phase 3) ms" \
  "(style and layout $(phase 4) ms), today rows in the document $(phase 6) ms (style and layout $(phase 7) ms)"
