#!/usr/bin/env bash
# Prints the sync figures (first sync of 10,000 tasks, a quiet cycle, a cycle
# after 10 remote and after 10 local changes, requests per table) against the
# built backend on loopback, each as min / median / max of at least 5 runs
# beside one bare HTTP round trip to the same server. Figures only.
#   bench/sync.sh [BUILD_FOLDER]     (default: ./build from the repository root)
#   SYNC_BENCH_RUNS=N                more runs (at least 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
cd "$here/../web"
QUILLORA_SERVER=$build/backend/quillora-server \
  NO_COLOR=1 npx vitest run --config system/bench/vitest.config.ts 2>&1 |
  sed -n '/# sync against/,/cycle after 10 local/p'
