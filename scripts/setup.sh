#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and builds everything: Debian packages,
# the interface's npm packages (pinned by web/package-lock.json) and the host.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
(cd web && if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then npm ci --no-audit --no-fund; fi)
# The lunar table generator's package: the interface tests check the committed table against it.
(cd tools/lunar && if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then npm ci --no-audit --no-fund; fi)

build_dir=${QUILLORA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
