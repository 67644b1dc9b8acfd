# Sourced by the start-up benchmarks.
# smaps_tree REGEX PID: kB summed over the smaps_rollup lines matching REGEX
# of a process and all its descendants, however deep.
smaps_tree() {
  local total=0 child
  [[ -r /proc/$2/smaps_rollup ]] && total=$(awk "/$1/"' {s += $2} END {print s + 0}' /proc/$2/smaps_rollup)
  for child in $(pgrep -P "$2" || true); do total=$((total + $(smaps_tree "$1" "$child"))); done
  echo "$total"
}

# pss_tree PID: kB of proportional memory (PSS) of a process tree.
pss_tree() { smaps_tree '^Pss:' "$1"; }

# private_tree PID: kB of memory only this process tree holds (Private_Clean +
# Private_Dirty of each process, its USS). Unlike PSS it does not move with how
# many other processes on the machine map the same WebKit and Mesa libraries.
private_tree() { smaps_tree '^Private_(Clean|Dirty):' "$1"; }

# dirty_tree PID: kB of Private_Dirty of a process tree: the heaps and other
# memory the tree wrote. Private_Clean (library and program pages no other
# process maps just now) still moves with the other WebKit programs on the
# machine; this does not.
dirty_tree() { smaps_tree '^Private_Dirty:' "$1"; }

# pss_parts PID: "host web network" kB of a process tree: the WebKit web
# processes and the WebKit network processes (each with their descendants),
# and every other process of the tree as the host.
pss_parts() {
  local host=0 web=0 network=0
  _pss_walk() {
    local name child
    name=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null || true)
    case $name in
      *WebKitWebProcess*) web=$((web + $(pss_tree "$1"))); return ;;
      *WebKitNetworkProcess*) network=$((network + $(pss_tree "$1"))); return ;;
    esac
    [[ -r /proc/$1/smaps_rollup ]] && host=$((host + $(awk '/^Pss:/ {print $2}' /proc/$1/smaps_rollup)))
    for child in $(pgrep -P "$1" || true); do _pss_walk "$child"; done
  }
  _pss_walk "$1"
  echo "$host $web $network"
}

# wait_for_file PATH: returns once PATH exists, looking every 10 ms with the
# shell's builtins only. A loop that started a `sleep` process each turn (100
# a second) takes CPU and process start-ups from the program whose start it
# times, while the bare window's time is read without any: on this machine it
# made the program's first frame about 15% later. The pause is a read with a
# time-out on a pipe nobody writes to.
wait_for_file() {
  [[ -n ${_tick_fd:-} ]] || open_wait_pipe
  while [[ ! -e $1 ]]; do read -rt 0.01 -u "$_tick_fd" _ || true; done
}

# open_wait_pipe: makes wait_for_file's pipe now, so that none of its making
# falls inside a timed start.
open_wait_pipe() {
  local pipe
  pipe=$(mktemp -u)
  mkfifo "$pipe"
  exec {_tick_fd}<>"$pipe"
  rm -f "$pipe"
}
