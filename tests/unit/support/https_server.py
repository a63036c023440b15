#!/usr/bin/python3
"""A scripted HTTPS server for the updater tests.

Usage: https_server.py FOLDER. Makes a test CA and a certificate for localhost / 127.0.0.1 in
FOLDER (ca.pem), serves on a free port of 127.0.0.1 (written to FOLDER/port), answers each path
as FOLDER/routes.json says (re-read on every request) and appends one JSON line per request to
FOLDER/requests.log.

A route may trickle its head (head_gap_ms between bytes), keep the connection open after its
answer (keep_alive: HTTP/1.1 persistence, as release hosts and CDNs do), and send a large
body_file fast: its holes (a sparse file) go out from a buffer of zeros, in big pieces.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

folder = sys.argv[1]


def openssl(*args):
    subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)


def make_certificates():
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=korvel test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        try:
            with open(os.path.join(folder, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path, {"status": 404, "body": "not found"})
        body_file = route.get("body_file")
        size = os.path.getsize(body_file) if body_file else len(route.get("body", "").encode())
        time.sleep(route.get("stall_ms", 0) / 1000)
        chunked = route.get("chunked", False)
        status = route.get("status", 200)
        head = ["HTTP/1.1 %d %s" % (status, self.responses.get(status, ("Unknown",))[0])]
        head += ["%s: %s" % (name, value) for name, value in route.get("headers", [])]
        if chunked:
            head.append("Transfer-Encoding: chunked")
        elif "content_length" not in route and status != 204 and not route.get("no_length"):
            head.append("Content-Length: %d" % size)
        if "content_length" in route:
            head.append("Content-Length: " + route["content_length"])
        keep_alive = route.get("keep_alive", False)
        if not keep_alive:
            head.append("Connection: close")
        head = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
        if route.get("head_gap_ms"):
            for i in range(len(head)):
                self.wfile.write(head[i:i + 1])
                self.wfile.flush()
                time.sleep(route["head_gap_ms"] / 1000)
        else:
            self.wfile.write(head)
        self.wfile.flush()
        pieces = body_pieces(route, body_file)
        for part in pieces:
            if chunked:
                self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
            else:
                self.wfile.write(part)
            self.wfile.flush()
            time.sleep(route.get("gap_ms", 0) / 1000)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        self.close_connection = not keep_alive


ZEROS = bytes(16 << 20)


def file_pieces(path):
    """The file in big pieces; its holes come from a buffer of zeros instead of the disk."""
    with open(path, "rb") as f:
        end = os.fstat(f.fileno()).st_size
        at = 0
        while at < end:
            try:
                data = os.lseek(f.fileno(), at, os.SEEK_DATA)
            except OSError:
                data = end
            while at < data:  # a hole
                n = min(len(ZEROS), data - at)
                yield memoryview(ZEROS)[:n]
                at += n
            if at >= end:
                return
            hole = os.lseek(f.fileno(), at, os.SEEK_HOLE)
            f.seek(at)
            while at < hole:
                part = f.read(min(len(ZEROS), hole - at))
                yield part
                at += len(part)


def body_pieces(route, body_file):
    if body_file and not route.get("chunks"):
        yield from file_pieces(body_file)
        return
    if body_file:
        with open(body_file, "rb") as f:
            body = f.read()
    else:
        body = route.get("body", "").encode()
    at = 0
    for size in route.get("chunks") or [len(body)]:
        part = body[at:at + size]
        at += size
        if part:
            yield part
    if at < len(body):
        yield body[at:]


def main():
    make_certificates()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()


main()
