#!/usr/bin/env bash
# Runs one scenario script of the real program against the project's backend,
# as new users meet it. Called by the scenario's own wrapper:
#
#   tests/functional/program_run.sh <scenario.py> <default build folder> [screenshot folder]
#
# A program build of its own (folder $QUILLORA_PROGRAM_BUILD, else the default)
# has the backend's host name as its default server; the program asks that
# server for its publishable key at start, and the backend signs it with a
# secret made for this folder (the scenario keeps a key of the same secret for
# its second device). The run itself happens in private mount and network
# namespaces: that host name resolves to 127.0.0.1, where the backend serves on
# port 443 with a certificate of a test authority that only the processes
# inside trust, so the program uses it without a confirmation. Run by hand, as
# root on the set-up machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scenario=$1
build=${QUILLORA_PROGRAM_BUILD:-$2}
[[ $build = /* ]] || build=$root/$build
run=$build/program-run
shots=${3:-$run/screenshots}
[[ $shots = /* ]] || shots=$root/$shots
mkdir -p "$run" "$shots"

# A signing secret for this build folder, and the publishable key the scenario sends as its second
# device. The backend accepts only keys that name their audience: a key of an older run without one
# is made again.
python3 - "$run" <<'EOF'
import base64, hashlib, hmac, json, os, sys, time
run = sys.argv[1]
try:
    with open(os.path.join(run, "anon_key")) as kept, open(os.path.join(run, "jwt_secret")) as kept_secret:
        claims = kept.read().strip().split(".")[1]
        if kept_secret.read().strip() and \
                json.loads(base64.urlsafe_b64decode(claims + "=" * (-len(claims) % 4))).get("aud") == "anon":
            sys.exit(0)
except (OSError, IndexError, ValueError):
    pass
secret = os.urandom(32).hex()
b64 = lambda data: base64.urlsafe_b64encode(data).rstrip(b"=").decode()
now = int(time.time())
head = b64(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode())
body = b64(json.dumps({"iss": "quillora-server", "aud": "anon", "role": "anon", "iat": now,
                       "exp": now + 10 * 365 * 86400}, separators=(",", ":")).encode())
mac = b64(hmac.new(secret.encode(), ("%s.%s" % (head, body)).encode(), hashlib.sha256).digest())
for name, value in (("jwt_secret", secret), ("anon_key", "%s.%s.%s" % (head, body, mac))):
    with open(os.path.join(run, name), "w") as out:
        out.write(value)
    os.chmod(os.path.join(run, name), 0o600)
EOF

echo "== building the interface with the backend as its default server, and the program around it"
(cd web && VITE_QUILLORA_BACKEND_URL=https://api.quillora-cloud.example npx vite build --outDir "$build/web-dist" \
  --emptyOutDir --logLevel error)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORA_BUILD_WEB=OFF -DQUILLORA_WEB_DIST="$build/web-dist" \
  -DQUILLORA_BUILD_TESTS=OFF -DQUILLORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"${QUILLORA_BUILD_JOBS:-$(nproc)}" --target quillora quillora-server >/dev/null

echo "== the run"
certs=$(mktemp -d)
trap 'rm -rf "$certs"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Quillora test authority" \
  -keyout "$certs/ca.key" -out "$certs/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=api.quillora-cloud.example" \
  -keyout "$certs/server.key" -out "$certs/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:api.quillora-cloud.example\n' >"$certs/ext"
openssl x509 -req -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial -days 2 \
  -extfile "$certs/ext" -out "$certs/server.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$certs/ca.pem" >"$certs/bundle.crt"
printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 api.quillora-cloud.example\n' >"$certs/hosts"
chmod 0755 "$certs"
chmod 0644 "$certs"/*

unshare --mount --net -- bash -c '
  set -e
  ip link set lo up
  # WebKit resolves names with AI_ADDRCONFIG, which finds nothing while the only
  # address is a loopback one; without this the web view loads no picture from
  # the backend (the program itself reaches it through its HTTP client).
  ip addr add 10.213.0.1/24 dev lo
  mount --bind "$1/hosts" /etc/hosts
  mount --bind "$1/bundle.crt" /etc/ssl/certs/ca-certificates.crt
  exec xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session -- \
    env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 python3 "$2" "$3/src/lib/quillora" \
      "$3/backend/quillora-server" "$4/anon_key" "$4/jwt_secret" "$1/server.pem" "$1/server.key" "$5"
' _ "$certs" "$root/tests/functional/$scenario" "$build" "$run" "$shots"
