#!/usr/bin/env bash
# The long convergence run beside the benchmarks: three simulated devices
# against three backend instances with faults and kills, script after script
# until the minutes are up. Prints edits per minute and the faults injected.
#
#   bench/soak.sh [--minutes N] [--seed S]      (defaults: 10 minutes, seed 1)
# Needs the built server (build/backend/quillora-server or QUILLORA_SERVER).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=10
seed=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--seed S]" >&2; exit 2 ;;
  esac
done
server=${QUILLORA_SERVER:-$PWD/${QUILLORA_BUILD_DIR:-build}/backend/quillora-server}
cd web
QUILLORA_SERVER=$server QUILLORA_SOAK_MINUTES=$minutes QUILLORA_SOAK_SEED=$seed \
  npx vitest run --config system/bench/soak.config.ts --reporter=default
