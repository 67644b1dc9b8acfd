#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and builds.
#   setup.sh             everything, for the tests: all Debian packages, the
#                        interface's and the data tools' npm packages (pinned
#                        by their package-lock.json), every target in build/
#   setup.sh --program   only the program: the Debian packages it needs, the
#                        interface's npm packages, and the program alone,
#                        configured once without tests and benchmarks in
#                        build-program/ (QUILLORA_PROGRAM_BUILD_DIR)
# Each step is skipped when its work is done, so a second run is quick.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { echo "==> $*"; }
npm_ci() {  # only when the folder's packages are missing or older than its lock file
  if [[ ! -d $1/node_modules ]] || [[ $1/package-lock.json -nt $1/node_modules/.package-lock.json ]]; then
    step "Installing $2's npm packages"
    (cd "$1" && npm ci --no-audit --no-fund)
  fi
}

if [[ ${1:-} == --program ]]; then
  step "Checking the Debian packages the program needs"
  ./scripts/install-deps.sh --program
  npm_ci web "the interface"
  build_dir=${QUILLORA_PROGRAM_BUILD_DIR:-build-program}
  if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    step "Configuring the program in $build_dir (no tests, no benchmarks)"
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} \
      -DQUILLORA_BUILD_TESTS=OFF -DQUILLORA_BUILD_BENCHMARKS=OFF >/dev/null
  fi
  step "Building the program in $build_dir (only what changed)"
  cmake --build "$build_dir" -j "${QUILLORA_JOBS:-$(nproc)}" --target quillora
  exit 0
fi

./scripts/install-deps.sh
npm_ci web "the interface"
# The lunar table generator's package: the interface tests check the committed table against it.
npm_ci tools/lunar "the lunar table generator"

build_dir=${QUILLORA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" -j "${QUILLORA_JOBS:-$(nproc)}"
