#!/usr/bin/env bash
# Counts the system font look-ups (fontconfig matches) the program's web
# process makes before main's first frame is painted, and lists each: the
# families, weight and size asked for and the family found. Three starts: a
# fresh user's (no record of a frame), then the same user's in English and in
# Traditional Chinese (the frame filled from the shell's record).
# Counts, not times: they do not move with the machine's load.
# Run from the build folder (build the font_lookup_log target first):
#   xvfb-run -a -s "-screen 0 1920x1080x24" env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/boot_fonts.sh
set -euo pipefail
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec dbus-run-session -- "$0" "$@"; fi
build=$(pwd)
shim=$build/bench/font_lookup_log.so
[[ -f $shim ]] || { echo "build the font_lookup_log target first" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=process_tree.sh
source "$here/process_tree.sh"
open_wait_pipe
unset QUILLORA_TEST_AUTOMATION

# Answers with the wall-clock time of the first contentful paint once the
# shell has rendered and its record of the frame is stored.
cat >"$work/main.js" <<'JS'
const paint = () => performance.getEntriesByName('first-contentful-paint')[0];
for (let i = 0; i < 6000 && !(paint() && document.querySelector('[data-testid="app-root"] nav button')); i++)
  await new Promise((ok) => setTimeout(ok, 5));
await new Promise((ok) => setTimeout(ok, 500));
return { painted: performance.timeOrigin + paint().startTime, lang: document.documentElement.lang };
JS

home=$work/home
mkdir -p "$home/hooks" "$home/run" "$home/data/com.quillora.desktop" && chmod 700 "$home/run"

# workspace LOCALE: a signed-out user's stored workspace in that language.
workspace() {
  node -e '
    const settings = { aiConsent: false, alwaysOnTop: false, cloudSyncEnabled: false, locale: process.argv[1],
      notifications: false, theme: "light", assistantPermissions: { add: false, complete: false, confirm: true,
      delete: false, edit: false } };
    const guest = { chats: [], deleted: {}, moodEntries: [], tasks: [] };
    console.log(JSON.stringify({ accounts: { guest }, owner: "guest", settings, timer: null, version: 2 }));' "$1" \
    >"$home/data/com.quillora.desktop/workspace-v2.json"
}

# start NAME: one start of the program on the user's folders; with a name,
# lists the look-ups its web process made before the first frame.
start() {
  local log=$work/start.log
  rm -f "$log" "$home/hooks/main.result.json"
  cp "$work/main.js" "$home/hooks/main.js"
  HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache QUILLORA_TEST_HOOKS=$home/hooks FONT_LOOKUP_LOG=$log LD_PRELOAD=$shim \
    "$build/src/lib/quillora" >/dev/null 2>&1 &
  local pid=$!
  wait_for_file "$home/hooks/main.result.json"
  kill "$pid" && wait "$pid" 2>/dev/null || true
  [[ -n ${1:-} ]] || return 0
  # A set-up is one match of a family, weight and style (FcFontMatch or
  # FcFontSort); the font manager's checks of which names in the list are
  # bound strongly (FcFontSetMatch on a one-font set) belong to it.
  node -e '
    const fs = require("fs");
    const result = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    const lines = fs.readFileSync(process.argv[2], "utf8").trim().split("\n").map((l) => l.split(" "));
    const web = lines.filter((l) => l[1].startsWith("WebKitWebProc"));
    const before = web.filter((l) => Number(l[2]) <= result.painted);
    const setups = (list) => list.filter((l) => l[3] === "match" || l[3] === "sort");
    console.log(`${process.argv[3]} (page language ${result.lang}): ${setups(before).length} font set-ups ` +
      `before the first frame (${before.length - setups(before).length} binding checks in them), ` +
      `${setups(web).length - setups(before).length} more until the shell is in`);
    for (const l of setups(before)) console.log("  " + l.slice(3).join(" "));' \
    "$home/hooks/main.result.json" "$log" "$1"
}

start "fresh user"
# The frame of a start is the one the shell of the start before recorded.
for locale in en zh-TW; do
  workspace "$locale"
  start
  start "returning user, $locale"
done
