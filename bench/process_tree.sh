# Sourced by the start-up benchmarks.
# pss_tree PID: kB of proportional memory (PSS) of a process and all its
# descendants, however deep.
pss_tree() {
  local total=0 child
  [[ -r /proc/$1/smaps_rollup ]] && total=$(awk '/^Pss:/ {print $2}' /proc/$1/smaps_rollup)
  for child in $(pgrep -P "$1" || true); do total=$((total + $(pss_tree "$child"))); done
  echo "$total"
}
