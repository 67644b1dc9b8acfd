#!/usr/bin/python3
"""The server package's settings start the server as they are.

Unpacks quillora-server's package, and starts the server as its unit does
(the unit's ExecStart: the packaged executable with the packaged
/etc/quillora-server/settings.json), with only what the test must move
elsewhere given through the server's own environment variables: the data
folder (not /var/lib), any free port (not 443) on loopback. The server then
makes its self-signed certificate, prints its address and the certificate's
fingerprint, and answers /auth/v1/health with 200 over TLS with the
certificate whose fingerprint it printed; SIGTERM ends it cleanly.

Usage: server_package_test.py <folder with the built packages>
"""

import configparser
import hashlib
import http.client
import json
import os
import re
import shlex
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading

UNIT = "usr/lib/systemd/system/quillora-server.service"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def server_package(folder):
    for name in os.listdir(folder):
        if name.endswith(".deb"):
            path = os.path.join(folder, name)
            package = subprocess.run(["dpkg-deb", "-f", path, "Package"], check=True, capture_output=True,
                                     text=True).stdout.strip()
            if package == "quillora-server":
                return path
    raise AssertionError("no quillora-server package in " + folder)


def unit_command(root):
    unit = configparser.ConfigParser(interpolation=None, strict=False)
    unit.optionxform = str
    unit.read(os.path.join(root, UNIT), encoding="utf-8")
    check(unit["Unit"].get("Documentation", "").split() ==
          ["man:quillora-server(8)", "file:/usr/share/doc/quillora-server/README.md"],
          "the unit's Documentation= reads %r" % unit["Unit"].get("Documentation"))
    for doc in ("usr/share/man/man8/quillora-server.8.gz", "usr/share/doc/quillora-server/README.md"):
        check(os.path.isfile(os.path.join(root, doc)), "the unit's documentation %s is not in the package" % doc)
    return shlex.split(unit["Service"]["ExecStart"])


class Output:
    """The server's output, read as it comes; waits for a line that matches."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def wait_for(self, pattern, timeout=180):
        with self.changed:
            def found():
                return any(line is None or re.search(pattern, line) for line in self.lines)
            self.changed.wait_for(found, timeout)
            for line in self.lines:
                if line is None:
                    break
                match = re.search(pattern, line)
                if match:
                    return match
        raise AssertionError("the server did not print %r:\n%s" % (pattern, self.text()))

    def text(self):
        with self.changed:
            return "\n".join(line for line in self.lines if line is not None)


def health(port, fingerprint):
    """GET /auth/v1/health over TLS, trusting exactly the certificate whose fingerprint was printed."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # checked below by its fingerprint, as the program pins it
    connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
    try:
        connection.connect()
        der = connection.sock.getpeercert(binary_form=True)
        seen = ":".join("%02X" % b for b in hashlib.sha256(der).digest())
        check(seen == fingerprint, "the server shows the certificate %s, not the printed %s" % (seen, fingerprint))
        connection.request("GET", "/auth/v1/health")
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def main():
    work = tempfile.mkdtemp(prefix="quillora-server-package-")
    server = None
    try:
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", server_package(sys.argv[1]), root], check=True)
        command = unit_command(root)
        check(command[1:] == ["--config", "/etc/quillora-server/settings.json"] and
              command[0] == "/usr/libexec/quillora-server/quillora-server",
              "the unit starts %r" % command)
        settings = os.path.join(root, "etc/quillora-server/settings.json")
        with open(settings, encoding="utf-8") as f:
            values = json.load(f)
        check(values.get("tls_cert") is None and values.get("tls_key") is None,
              "the packaged settings name a certificate: %r" % values)
        check("//tls_cert" in values and "//tls_key" in values,
              "the packaged settings do not say what tls_cert and tls_key take")

        # The cluster runs as postgres when the server runs as root: it must pass through this folder.
        os.chmod(work, 0o711)
        data = os.path.join(work, "data")
        env = dict(os.environ, QUILLORA_DATA_DIR=data, QUILLORA_PORT="0", QUILLORA_LISTEN_ADDRESS="127.0.0.1")
        for name in [n for n in env if n.startswith("QUILLORA_") and n not in
                     ("QUILLORA_DATA_DIR", "QUILLORA_PORT", "QUILLORA_LISTEN_ADDRESS")]:
            del env[name]
        server = subprocess.Popen([root + command[0], "--config", settings], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, start_new_session=True)
        output = Output(server.stdout)
        port = int(output.wait_for(r"^quillora-server listening on https://127\.0\.0\.1:(\d+)$").group(1))
        fingerprint = output.wait_for(r"^certificate SHA-256 fingerprint: ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})$").group(1)
        check(os.path.isfile(os.path.join(data, "tls_cert.pem")), "no self-signed certificate in the data folder")
        status, body = health(port, fingerprint)
        check(status == 200, "health answered %d: %r" % (status, body))
        print("server package: started from its own settings on port %d, fingerprint %s…, health 200"
              % (port, fingerprint[:11]))

        server.send_signal(signal.SIGTERM)
        code = server.wait(90)
        check(code == 0, "the server ended with %d after SIGTERM:\n%s" % (code, output.text()))
        server = None
        return 0
    finally:
        if server and server.poll() is None:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (AssertionError, subprocess.CalledProcessError, OSError) as e:
        print("server package: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
