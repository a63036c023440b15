"""The chat host's stand-in: a test CA and certificate, an HTTPS server for the test page and
its reports, a CONNECT proxy that routes only the chat host to it, and an X server to show
the client on."""
import json
import os
import queue
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

CHAT_HOST = "desktop.korvel.example"


def make_certificates(folder: Path):
    """A CA and a server certificate for the chat host signed by it; returns (ca, cert, key)."""
    ca_key, ca, key, csr, cert = (folder / n for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ext = folder / "server.ext"
    ext.write_text(f"subjectAltName=DNS:{CHAT_HOST}\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "2", "-subj", "/CN=Korvel e2e test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", f"/CN={CHAT_HOST}")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return ca, cert, key


class QuietServer(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that restarts or quits drops its connections mid-request.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


class ChatServer:
    """Serves tests/e2e/www, collects POST /report bodies, hands out actions on GET /next."""

    def __init__(self, www: Path, cert: Path, key: Path):
        self.reports = queue.Queue()
        self.actions = queue.Queue()
        self.requests = []
        # Extra paths: path -> Route (the update endpoints and package of a test).
        self.routes = {}
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, code, body: bytes, kind="application/json"):
                self.send_response(code)
                self.send_header("content-type", kind)
                self.send_header("cache-control", "no-store")
                self.send_header("content-length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                outer.requests.append(self.path)
                path = self.path.split("?")[0]
                if path in outer.routes:
                    return outer.routes[path].serve(self)
                if path == "/next":
                    try:
                        action = outer.actions.get_nowait()
                    except queue.Empty:
                        action = None
                    return self.reply(200, json.dumps({"action": action}).encode())
                name = "index.html" if path == "/" else path.lstrip("/")
                file = (www / name).resolve()
                if file.parent != www.resolve() or not file.is_file():
                    return self.reply(404, b"{}")
                kind = "text/html; charset=utf-8" if file.suffix == ".html" else "application/octet-stream"
                self.reply(200, file.read_bytes(), kind)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("content-length", 0)))
                if self.path == "/report":
                    try:
                        outer.reports.put(json.loads(body))
                    except ValueError:
                        pass
                self.reply(204, b"")

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        self.httpd.socket = self.tls.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait_report(self, kind, timeout=20.0, where=lambda r: True):
        """The next report of this kind (others are kept aside, in order)."""
        import time
        deadline = time.monotonic() + timeout
        kept = []
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {kind!r} report within {timeout} s (others: {kept})")
                try:
                    r = self.reports.get(timeout=left)
                except queue.Empty:
                    continue
                if r.get("kind") == kind and where(r):
                    return r
                kept.append(r)
        finally:
            for r in kept:
                self.reports.put(r)

    def present(self, cert: Path, key: Path):
        """The certificate that later connections get."""
        self.tls.load_cert_chain(cert, key)

    def close(self):
        self.httpd.shutdown()


class Redirect:
    """A 302 with Content-Length: 0 on a connection that stays open, as release hosts answer."""

    def __init__(self, location):
        self.location = location

    def serve(self, handler):
        handler.protocol_version = "HTTP/1.1"
        handler.send_response(302)
        handler.send_header("location", self.location)
        handler.send_header("content-length", "0")
        handler.end_headers()
        handler.wfile.flush()
        handler.close_connection = False


class Route:
    """A fixed answer; with `hold`, only the first `split` bytes of the body go out until it is set;
    with `cut`, only those bytes go out and the connection closes."""

    def __init__(self, body: bytes, kind="application/octet-stream", hold=None, split=0, status=200,
                 headers=(), cut=False):
        self.body, self.kind, self.hold, self.split = body, kind, hold, split
        self.status, self.headers, self.cut = status, headers, cut
        self.served = threading.Event()
        self.request_headers = []  # the headers of each request served

    def serve(self, handler):
        self.request_headers.append(dict(handler.headers))
        handler.send_response(self.status)
        handler.send_header("content-type", self.kind)
        handler.send_header("content-length", str(len(self.body)))
        for name, value in self.headers:
            handler.send_header(name, value)
        handler.end_headers()
        if self.cut:
            handler.wfile.write(self.body[:self.split])
            handler.wfile.flush()
            handler.close_connection = True
            self.served.set()
            return
        if self.hold is not None:
            handler.wfile.write(self.body[:self.split])
            handler.wfile.flush()
            self.hold.wait(60)
            handler.wfile.write(self.body[self.split:])
        else:
            handler.wfile.write(self.body)
        handler.wfile.flush()
        self.served.set()


class ConnectProxy:
    """CONNECT to the chat host (any port) reaches the local server; every other host is refused.
    It records every CONNECT target asked for (and when), and can drop every connection for a
    while."""

    def __init__(self, target_port: int):
        self.target_port = target_port
        self.refused = []
        self.connects = []
        self.connected_at = []  # time.monotonic() of each CONNECT in connects
        self.dropping_until = 0.0
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(32)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            if time.monotonic() < self.dropping_until:
                conn.close()  # as an unreachable network or a server that is down would
                continue
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def drop_for(self, seconds: float):
        """Every connection made in the next `seconds` is closed at once, unanswered."""
        self.dropping_until = time.monotonic() + seconds

    def _read_head(self, conn):
        """The request head and its first line's words; None when the client went away first."""
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return None, []
            head += chunk
        line = head.split(b"\r\n", 1)[0].decode("latin-1").split()
        if len(line) >= 2 and line[0] == "CONNECT":
            self.connected_at.append(time.monotonic())
            self.connects.append(line[1])
        return head, line

    def _refuse(self, conn, line):
        self.refused.append(" ".join(line[:2]))
        conn.sendall(b"HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n")

    def _tunnel(self, conn):
        with socket.create_connection(("127.0.0.1", self.target_port)) as upstream:
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            try:
                pipe(conn, upstream)
            except OSError:  # either side went away
                pass

    def _serve(self, conn):
        with conn:
            head, line = self._read_head(conn)
            if head is None:
                return
            if len(line) < 2 or line[0] != "CONNECT" or line[1].rsplit(":", 1)[0] != CHAT_HOST:
                return self._refuse(conn, line)
            self._tunnel(conn)

    def close(self):
        self.sock.close()


def pipe(a, b):
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 30)
        if not readable:
            return
        for s in readable:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def start_xvfb(screen="1600x1000x24"):
    """An Xvfb on a free display number; returns (process, ":N")."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()
