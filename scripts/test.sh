#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test suite: the host's
# GoogleTest suites through CTest (functional ones open real windows under
# Xvfb), the interface's Vitest suites, type-checking and lint, and the
# end-to-end tests in Chromium. Ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if ! ./scripts/setup.sh; then
  echo "0 passed, 1 failed"
  exit 1
fi

build_dir=${QUILLORA_BUILD_DIR:-build}
results=$(mktemp -d)
passed=0
failed=0
add() { passed=$((passed + $1)); failed=$((failed + $2)); }

# Backend suites: once against the server's own cluster, once against a
# PostgreSQL server given by a connection string (started here, owned by a
# role that is not a superuser). They share nothing with the other suites,
# so they run beside them; their logs are shown and counted at the end.
backend_suites() {
  local bin=$build_dir/backend/tests/backend_tests
  [[ $bin = /* ]] || bin=$root/$bin
  "$bin" >"$results/backend-own.log" 2>&1
  local pg pg_bin=/usr/lib/postgresql/15/bin as_pg=()
  pg=$(mktemp -d /tmp/quillora-pg-XXXXXX)
  chmod 0711 "$pg"
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres "$pg"
    as_pg=(runuser -u postgres --)
  fi
  if "${as_pg[@]}" "$pg_bin/initdb" -D "$pg/data" -U postgres -A trust --no-sync -E UTF8 --locale=C >"$pg/initdb.log" 2>&1 &&
    "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w \
      -o "-k $pg -c listen_addresses= -c fsync=off -c max_connections=300" start >/dev/null &&
    psql -h "$pg" -U postgres -d postgres -qc "create role quillora_app login createrole" \
      -c "create database quillora_test owner quillora_app" >/dev/null; then
    QUILLORA_TEST_DATABASE_URL="host=$pg user=quillora_app dbname=quillora_test" "$bin" >"$results/backend-external.log" 2>&1
  else
    echo "could not start PostgreSQL for the backend suite" >"$results/backend-external.log"
  fi
  "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -m fast -w stop >/dev/null 2>&1
  rm -rf "$pg"
}
backend_counts() {
  local log=$1 p f
  p=$(grep -aoE '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -1)
  f=$(grep -aoE '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | grep -oE '[0-9]+' | tail -1)
  if [[ -z $p && -z $f ]]; then add 0 1; else add "${p:-0}" "${f:-0}"; fi
}
backend_suites &
backend_pid=$!

# Host tests. Unit tests run in parallel; functional tests (real windows, a
# window manager some of them start, private buses) share one display, so
# they run one at a time to keep one test's window manager from reparenting
# another test's windows.
host_tests() {
  local name=$1
  shift
  echo "== host tests: $name (ctest)"
  (cd "$build_dir" && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    ctest --output-on-failure --timeout 300 "$@") | tee "$results/ctest-$name.log"
  local line
  line=$(grep -aE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$results/ctest-$name.log" | tail -1)
  if [[ -n "$line" ]]; then
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    add $((total - bad)) "$bad"
  else
    add 0 1
  fi
}
host_tests unit -LE functional -E '^backend_tests$' -j "$(nproc)"
host_tests functional -L functional -j 1

# Interface unit and component tests.
echo "== interface tests (vitest)"
# The bridge's command list is checked against the one the host build wrote.
command_names=$build_dir/config/command-names.json
[[ $command_names = /* ]] || command_names=$root/$command_names
(cd web && QUILLORA_COMMAND_NAMES=$command_names npx vitest run --reporter=default --reporter=json --outputFile="$results/vitest.json")
status=$?
if [[ -f "$results/vitest.json" ]]; then
  read -r p f < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.numRuntimeErrorTestSuites||0))' "$results/vitest.json")
  # An error no test owns (thrown after a test ended) fails the run without failing a test: count it.
  if [[ $status -ne 0 && $f -eq 0 ]]; then f=1; fi
  add "$p" "$f"
else
  add 0 1
fi

echo "== cloud client against the backend (vitest)"
# Starts the built server with a fresh PostgreSQL cluster on loopback ports.
server=$build_dir/backend/quillora-server
[[ $server = /* ]] || server=$root/$server
(cd web && QUILLORA_SERVER=$server npx vitest run --config vitest.backend.config.ts \
  --reporter=default --reporter=json --outputFile="$results/cloud-backend.json")
status=$?
if [[ -f "$results/cloud-backend.json" ]]; then
  read -r p f < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.numRuntimeErrorTestSuites||0))' "$results/cloud-backend.json")
  # A setup that could not start the server runs no test at all: count that as a failure.
  if [[ $status -ne 0 && $f -eq 0 ]]; then f=1; fi
  add "$p" "$f"
else
  add 0 1
fi

echo "== interface type-check and lint"
if (cd web && npx tsc -b); then add 1 0; else add 0 1; fi
if (cd web && npx eslint .); then add 1 0; else add 0 1; fi

echo "== end-to-end tests (Chromium)"
(cd web && npm run build >/dev/null && QUILLORA_SERVER=$server npx vitest run --config vitest.e2e.config.ts \
  --reporter=default --reporter=json --outputFile="$results/e2e.json")
status=$?
if [[ -f "$results/e2e.json" ]]; then
  read -r p f < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.numRuntimeErrorTestSuites||0))' "$results/e2e.json")
  if [[ $status -ne 0 && $f -eq 0 ]]; then f=1; fi
  add "$p" "$f"
else
  add 0 1
fi

wait "$backend_pid"
for run in own external; do
  echo "== backend suite against the $run PostgreSQL (gtest)"
  cat "$results/backend-$run.log"
  backend_counts "$results/backend-$run.log"
done

rm -rf "$results"
cd "$root"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
