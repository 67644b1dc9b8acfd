"""A small HTTPS server on 127.0.0.1 for the fetch engine's tests.

Usage: https_server.py CERT KEY [PORT [INFO]]. Prints the port it listens on
(PORT, default any free one), then serves until killed. /server/v1/info answers
a cloud server's info, or with INFO "garbage" a page that is not one;
/picture.png a picture. It records every request by Host header and path; /stats answers
those records and how many held responses saw their client go away.
"""
import base64
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

lock = threading.Lock()
seen = []
closed_holds = 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def handle_any(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path != "/stats":
            with lock:
                seen.append({"host": self.headers.get("Host"), "path": url.path, "method": self.command})

        if url.path == "/hello":
            self.send_body(200, b"hello", extra=[("X-Test", "one"), ("X-Test", "two")])
        elif url.path == "/echo":
            answer = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": base64.b64encode(body).decode(),
            }
            self.send_body(200, json.dumps(answer).encode(), "application/json")
        elif url.path == "/redirect":
            self.send_response(int(query.get("code", "302")))
            self.send_header("Location", query["to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/status":
            self.send_response(int(query["code"]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/stream":
            size, step = int(query["size"]), int(query.get("chunk", "4096"))
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            sent = 0
            while sent < size:
                n = min(step, size - sent)
                self.chunk(bytes((sent + i) % 251 for i in range(n)))
                sent += n
            self.wfile.write(b"0\r\n\r\n")
        elif url.path == "/hold":
            # Sends a first piece, then keeps trickling until the client goes away.
            global closed_holds
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                self.chunk(b"first")
                for _ in range(600):
                    time.sleep(0.1)
                    self.chunk(b".")
            except OSError:
                with lock:
                    closed_holds += 1
            self.close_connection = True
        elif url.path == "/slowhead":
            time.sleep(float(query.get("seconds", "30")))
            self.send_body(200, b"late")
        elif url.path == "/server/v1/info":
            if INFO == "garbage":
                self.send_body(200, b"<html><body>Welcome to nginx!</body></html>", "text/html")
            else:
                info = {"name": "quillora-server", "version": "test", "anon_key": "aGVhZA.Ym9keQ.c2ln"}
                self.send_body(200, json.dumps(info).encode(), "application/json")
        elif url.path == "/picture.png":
            self.send_body(200, PICTURE, "image/png")
        elif url.path == "/stats":
            with lock:
                answer = {"seen": seen, "closedHolds": closed_holds}
            self.send_body(200, json.dumps(answer).encode(), "application/json")
        else:
            self.send_body(404, b"not found")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "5")
        self.end_headers()


INFO = sys.argv[4] if len(sys.argv) > 4 else "info"
# One transparent pixel.
PICTURE = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==")


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3]) if len(sys.argv) > 3 else 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
