"""The maker's download site for the updater's tests: HTTPS on 127.0.0.1:443.

Usage: update_site.py CERT KEY FOLDER. Prints "ready" once it listens, or
"port 443: <reason>" and exits 2 when it cannot. Answers from FOLDER, which
the tests rewrite between cases:
- /downloads/desktop-updater.json: the text of manifest.json with the status
  in manifest.status (200 when absent; 204 sends no body);
- /downloads/<name>: the bytes of FOLDER/<name> in pieces of 4096 bytes,
  each flushed on its own, with a Content-Length unless <name>.nolength
  exists (then chunked); 404 when there is no such file.
Every request path is appended to FOLDER/requests.log.
"""
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[3]


def read(name, mode="rb"):
    with open(os.path.join(folder, name), mode) as f:
        return f.read()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        if self.path == "/downloads/desktop-updater.json":
            status = 200
            if os.path.exists(os.path.join(folder, "manifest.status")):
                status = int(read("manifest.status", "r").strip())
            body = b"" if status == 204 else read("manifest.json")
            self.send_response(status)
            if status != 204:
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        name = self.path.rsplit("/", 1)[-1]
        path = os.path.join(folder, name)
        if not self.path.startswith("/downloads/") or not name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = read(name)
        chunked = os.path.exists(path + ".nolength")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for i in range(0, len(data), 4096):
            piece = data[i:i + 4096]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            self.wfile.flush()
            time.sleep(0.002)  # so the pieces reach the client as pieces
        if chunked:
            self.wfile.write(b"0\r\n\r\n")


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    try:
        server = ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    except OSError as error:
        print("port 443: %s" % error.strerror, flush=True)
        sys.exit(2)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
