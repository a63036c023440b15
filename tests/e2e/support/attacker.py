"""A network attacker between the client and the chat host: it answers plain-http requests for
the chat host itself (its own page, and a redirect to the https address) and can stall every new
https connection to the chat host for a while. Everything else goes as through ConnectProxy."""
import json
import time

from servers import CHAT_HOST, ConnectProxy


class AttackerProxy(ConnectProxy):
    def __init__(self, target_port: int, page: bytes):
        super().__init__(target_port)
        self.page = page
        self.http_requests = []  # plain-http request lines for the chat host
        self.reports = []        # what the attacker's page posted back
        self.stall_seconds = 0.0

    def _serve(self, conn):
        with conn:
            head, line = self._read_head(conn)
            if head is None:
                return
            if len(line) >= 2 and line[0] != "CONNECT" and line[1].startswith(f"http://{CHAT_HOST}/"):
                return self._answer_http(conn, line, head)
            if len(line) >= 2 and line[0] == "CONNECT" and line[1].rsplit(":", 1)[0] == CHAT_HOST:
                time.sleep(self.stall_seconds)
                return self._tunnel(conn)
            self._refuse(conn, line)

    def _answer_http(self, conn, line, head):
        self.http_requests.append(" ".join(line[:2]))
        path = line[1][len(f"http://{CHAT_HOST}"):]
        if path.startswith("/go"):
            # The page's own navigation: off to the real chat origin, whose connection stalls.
            self.stall_seconds = 4.0
            conn.sendall(f"HTTP/1.1 302 Found\r\nlocation: https://{CHAT_HOST}/\r\n"
                         "content-length: 0\r\nconnection: close\r\n\r\n".encode())
            return
        if path.startswith("/report"):
            body = head.split(b"\r\n\r\n", 1)[1]
            length = int(next((h.split(b":", 1)[1] for h in head.split(b"\r\n")
                               if h.lower().startswith(b"content-length:")), b"0"))
            while len(body) < length:
                body += conn.recv(65536)
            try:
                self.reports.append(json.loads(body))
            except ValueError:
                pass
            conn.sendall(b"HTTP/1.1 204 No Content\r\nconnection: close\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\ncontent-type: text/html\r\n"
                     + f"content-length: {len(self.page)}\r\nconnection: close\r\n\r\n".encode()
                     + self.page)


def start(session, page: bytes) -> AttackerProxy:
    """Puts an attacker proxy in front of the session's chat server, for every later launch."""
    session.proxy.close()
    session.proxy = AttackerProxy(session.server.port, page)
    return session.proxy
