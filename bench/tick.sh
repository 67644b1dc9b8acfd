#!/usr/bin/env bash
# Prints what a change of the today page costs in the program at 1,000, 10,000
# and 20,000 tasks (the account's cap), beside the same change with ten tasks
# in the same run: a tick of a task's complete box, a title edited in the
# task's details, a task added through New task and one deleted (the
# actions of bench/tick_bench). For each: click -> the change painted, click ->
# the list's DOM changed, click -> the save's request reaching the host, the
# request -> the host's answer, and the session's first save; with a bare
# change of the same page (a text node) -> its frame painted, the frame
# granularity of the moment.
# Each size and action starts the program `runs` times (5 by default) and makes
# the change 6 times a start: the first is the first save, the other 5 follow
# it; min / median / max over them. The workspaces are the start-up bench's
# fixture, saved once by the program first (a user's file is the program's own text).
# Run from the build folder:
#   xvfb-run -a -s "-screen 0 1920x1080x24" env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/tick.sh . [runs] [actions...]
set -euo pipefail
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec dbus-run-session -- "$0" "$@"; fi
build=${1:-.}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
actions=("$@")
((${#actions[@]})) || actions=(tick title add delete)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(10 1000 10000 20000)

for size in "${sizes[@]}"; do
  node "$here/workspace_fixture.mjs" "$size" >"$work/fixture-$size.json"
  "$build/bench/tick_bench" "$work/fixture-$size.json" 2 --keep "$work/workspace-$size.json" >/dev/null 2>&1
done
for action in "${actions[@]}"; do
  for run in $(seq "$runs"); do
    for size in "${sizes[@]}"; do
      "$build/bench/tick_bench" "$work/workspace-$size.json" 6 --action "$action" 2>/dev/null | tail -n 1 \
        >>"$work/$action-$size.jsonl"
    done
    echo "$action: run $run of $runs done" >&2
  done
done

for action in "${actions[@]}"; do
node - "$work" "$runs" "$action" "${sizes[@]}" <<'JS'
const { readFileSync } = require('node:fs');
const [work, runs, action, ...sizes] = process.argv.slice(2);
const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { min: sorted[0], median, max: sorted.at(-1) };
};
const text = ({ min, median, max }) => `${min.toFixed(0)} / ${median.toFixed(0)} / ${max.toFixed(0)}`;
const rows = sizes.map((size) => {
  const starts = readFileSync(`${work}/${action}-${size}.jsonl`, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  const failed = starts.find((start) => start.error);
  if (failed) throw new Error(`${size} tasks: ${failed.error}`);
  const first = starts.map((start) => start.ticks[0]);
  const later = starts.flatMap((start) => start.ticks.slice(1));
  if (!starts.every((start) => start.ticks.every((tick) => tick.changed)))
    console.log(`note: at ${size} tasks a change did not show within 600 frames`);
  const of = (ticks, key) => spread(ticks.map((tick) => tick[key]));
  return {
    size: Number(size),
    paint: of(later, 'paint'),
    change: of(later, 'change'),
    leaves: of(later, 'leaves'),
    answer: of(later, 'answer'),
    firstLeaves: of(first, 'leaves'),
    firstPaint: of(first, 'paint'),
    frame: of([...first, ...later], 'frame'),
  };
});
const reference = rows[0];
const ratio = (row, key) => (row[key].median / reference[key].median).toFixed(2);
const what = {
  tick: "a tick of the first task's complete box",
  title: "the first task's title edited in its details (Save task)",
  add: 'a task added through New task (Save task)',
  delete: "the first task deleted from its details (Delete task)",
}[action];
console.log(`\n== ${what}, on the today page, in the program; min / median / max ms of`);
console.log(`${runs} starts x 5 changes after the first save (first save: ${runs} starts); beside each, its median`);
console.log(`over the same change with ten tasks in the same run (targets: painted within one frame, request within 50 ms)`);
const columns = [
  ['click -> painted', 'paint'],
  ['click -> DOM changed', 'change'],
  ['click -> request at host', 'leaves'],
  ['request -> answer', 'answer'],
  ['first save: click -> request', 'firstLeaves'],
  ['first save: click -> painted', 'firstPaint'],
];
for (const [title, key] of columns) {
  console.log(`\n${title}`);
  for (const row of rows) {
    const beside = row === reference ? '(the reference)' : `${ratio(row, key)}x ten tasks'`;
    console.log(`  ${row.size.toLocaleString('en').padStart(6)} tasks  ${text(row[key]).padEnd(20)} ${beside}`);
  }
}
console.log('\na bare change of the same page (one text node) -> its frame painted, measured before each change');
for (const row of rows) console.log(`  ${row.size.toLocaleString('en').padStart(6)} tasks  ${text(row.frame)}`);
JS
done
