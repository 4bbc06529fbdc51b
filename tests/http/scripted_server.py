#!/usr/bin/env python3
"""Servers the HTTP client tests start: a scripted HTTP/1.1 server, an HTTP
proxy (absolute form and CONNECT) and a SOCKS5 proxy. Each prints its port on
the first line of its output, then serves until it is killed."""

import argparse
import base64
import gzip
import hashlib
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

state_lock = threading.Lock()
counters = {}
log_file = None


def log(line):
    if log_file:
        with state_lock, open(log_file, "a") as f:
            f.write(line + "\n")


def count(key):
    with state_lock:
        counters[key] = counters.get(key, 0) + 1
        return counters[key]


def pattern(size):
    block = bytes(range(256))
    return (block * (size // 256 + 1))[:size]


def noise(size):
    # Bytes gzip cannot shrink, the same for every run.
    out = bytearray()
    seed = b"noise"
    while len(out) < size:
        seed = hashlib.sha256(seed).digest()
        out += seed
    return bytes(out[:size])


bombs = {}


def bomb(size):
    # Zeros gzipped a piece at a time, so a large bomb costs the server little memory.
    with state_lock:
        if size not in bombs:
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)
            block = b"\0" * (1 << 20)
            pieces = [packer.compress(block[:min(len(block), size - at)]) for at in range(0, size, len(block))]
            bombs[size] = b"".join(pieces) + packer.flush()
        return bombs[size]


DIGEST_NONCE = "dcd98b7102dd2f0e8b11d0f600bfb0c093"


def digest_fields(value):
    fields = {}
    for piece in value[7:].split(","):
        key, _, item = piece.strip().partition("=")
        fields[key] = item.strip('"')
    return fields


def digest_matches(value, method, user, realm, password, algorithm="MD5"):
    if not value.startswith("Digest "):
        return False
    fields = digest_fields(value)
    base = algorithm.replace("-sess", "")
    h = (lambda s: hashlib.sha256(s.encode()).hexdigest()) if base == "SHA-256" else (
        lambda s: hashlib.md5(s.encode()).hexdigest())
    ha1 = h("%s:%s:%s" % (user, realm, password))
    if algorithm.endswith("-sess"):
        ha1 = h("%s:%s:%s" % (ha1, DIGEST_NONCE, fields.get("cnonce")))
    ha2 = h("%s:%s" % (method, fields.get("uri")))
    expected = h("%s:%s:%s:%s:auth:%s" % (ha1, DIGEST_NONCE, fields.get("nc"), fields.get("cnonce"), ha2))
    return fields.get("response") == expected


def digest_challenge(realm, algorithm="MD5"):
    return 'Digest realm="%s", qop="auth", nonce="%s", opaque="xyz", algorithm=%s' % (realm, DIGEST_NONCE, algorithm)


def ntlm_step(value):
    """Reads an NTLM field: ("challenge", text of the type-2 answer) for a
    type-1 message, ("user", "DOMAIN\\user") for a type-3 one, else (None, None)."""
    if not value.startswith("NTLM "):
        return None, None
    message = base64.b64decode(value[5:])
    kind = struct.unpack("<I", message[8:12])[0]
    if kind == 1:
        info = b"\x02\x00\x0c\x00" + "Domain".encode("utf-16-le") + b"\x00\x00\x00\x00"
        challenge = (b"NTLMSSP\x00" + struct.pack("<I", 2) + struct.pack("<HHI", 0, 0, 56)
                     + struct.pack("<I", 0x00828201) + bytes.fromhex("0123456789abcdef") + b"\x00" * 8
                     + struct.pack("<HHI", len(info), len(info), 56) + b"\x00" * 8 + info)
        return "challenge", "NTLM " + base64.b64encode(challenge).decode()

    def field(at):
        length, _, offset = struct.unpack("<HHI", message[at:at + 8])
        return message[offset:offset + length]
    if len(field(20)) <= 48:
        return None, None
    return "user", "%s\\%s" % (field(28).decode("utf-16-le"), field(36).decode("utf-16-le"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out in separate writes; without this each small
    # answer waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length else b""

    def reply(self, code, body=b"", headers=(), reason=None):
        self.send_response(code, reason)
        names = [h[0].lower() for h in headers]
        for name, value in headers:
            self.send_header(name, value)
        if "content-length" not in names and "transfer-encoding" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        log("%s %s %d" % (self.command, self.path, self.client_address[1]))
        body = self.read_body()
        route = getattr(self, "route_" + url.path.strip("/").split("/")[0], None)
        if route is None:
            self.reply(404, b"no such route")
            return
        route(query, body)

    def write_body(self, data):
        if self.command != "HEAD":
            self.wfile.write(data)

    def route_hello(self, query, body):
        self.reply(200, b"hello", [("Content-Type", "text/plain; charset=utf-8")])

    def route_echo(self, query, body):
        data = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("latin-1"),
            "port": self.client_address[1],
        }
        self.reply(200, json.dumps(data).encode(), [("Content-Type", "application/json")])

    def route_form(self, query, body):
        # Python's own parsers read what the client sent.
        import email.parser
        import email.policy
        kind = self.headers.get("Content-Type", "")
        result = {}
        if kind.startswith("application/x-www-form-urlencoded"):
            result = {"fields": urllib.parse.parse_qs(body.decode(), keep_blank_values=True)}
        else:
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body)
            parts = []
            for part in message.iter_parts():
                parts.append({"name": part.get_param("name", header="content-disposition"),
                              "filename": part.get_filename(),
                              "type": part.get_content_type(),
                              "content": part.get_payload(decode=True).decode("latin-1")})
            result = {"parts": parts}
        self.reply(200, json.dumps(result).encode(), [("Content-Type", "application/json")])

    def route_status(self, query, body):
        code = int(query.get("code", "200"))
        headers = [(k[2:], v) for k, v in query.items() if k.startswith("h_")]
        self.reply(code, query.get("body", "").encode(), headers)

    def route_redirect(self, query, body):
        self.reply(int(query.get("code", "302")), b"", [("Location", query["to"])])

    def route_loop(self, query, body):
        n = int(query.get("n", "0"))
        self.reply(302, b"", [("Location", "/loop?n=%d" % (n + 1))])

    def route_setcookie(self, query, body):
        headers = [("Set-Cookie", value) for key, value in sorted(query.items()) if key.startswith("c")]
        self.reply(200, b"set", headers)

    def route_basic(self, query, body):
        expected = "Basic " + base64.b64encode(b"user:secret").decode()
        if self.headers.get("Authorization") == expected:
            self.reply(200, b"welcome")
        else:
            self.reply(401, b"denied", [("WWW-Authenticate", 'Basic realm="tests"')])

    def route_digest(self, query, body):
        algorithm = query.get("algorithm", "MD5")
        if digest_matches(self.headers.get("Authorization", ""), self.command, "user", "tests", "secret", algorithm):
            self.reply(200, b"digest ok")
            return
        self.reply(401, b"denied", [("WWW-Authenticate", digest_challenge("tests", algorithm))])

    def route_ntlm(self, query, body):
        step, text = ntlm_step(self.headers.get("Authorization", ""))
        if step == "challenge":
            self.reply(401, b"", [("WWW-Authenticate", text)])
        elif step == "user" and text == "CORP\\alice":
            self.reply(200, text.encode())
        else:
            self.reply(401, (text or "").encode(), [("WWW-Authenticate", "NTLM")])

    def route_slowhead(self, query, body):
        # The head comes a line at a time with pauses: bytes keep arriving.
        gap = float(query.get("gap", "0.2"))
        lines = [b"HTTP/1.1 200 OK\r\n"] + [b"X-Slow-%d: %d\r\n" % (i, i) for i in range(int(query.get("lines", "8")))]
        for line in lines + [b"Content-Length: 4\r\n\r\n"]:
            self.wfile.write(line)
            self.wfile.flush()
            time.sleep(gap)
        self.wfile.write(b"slow")
        self.close_connection = True

    def route_endless(self, query, body):
        # A body that ends only when the connection closes, after `size` bytes.
        size = int(query.get("size", str(1 << 62)))
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        block = pattern(1 << 16)
        sent = 0
        try:
            while sent < size:
                piece = block[:min(len(block), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            pass
        self.close_connection = True

    def route_stall(self, query, body):
        # Head and part of the body, then nothing: the client must time out.
        seen = count("stall" + query.get("key", ""))
        if seen <= int(query.get("times", "1000")):
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(float(query.get("sleep", "30")))
            self.close_connection = True
            return
        self.reply(200, b"y" * 100)

    def route_closing(self, query, body):
        # Answers as if the connection stayed open, then closes it.
        self.reply(200, b"closing")
        self.wfile.flush()
        self.close_connection = True

    def route_dropfirst(self, query, body):
        if count("drop" + query.get("key", "")) <= int(query.get("times", "1")):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.reply(200, b"second try")

    def route_range(self, query, body):
        size = int(query.get("size", "100000"))
        data = pattern(size)
        key = query.get("key", "")
        stall_first = int(query.get("stallfirst", "0"))
        ranged = self.headers.get("Range")
        ignore_range = query.get("ignorerange") == "1"
        if ranged and not ignore_range:
            start = int(ranged.split("=")[1].rstrip("-"))
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
            self.send_header("Content-Length", str(size - start))
            self.end_headers()
            self.write_body(data[start:])
            return
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if stall_first and count("range" + key) == 1:
            self.write_body(data[:stall_first])
            self.wfile.flush()
            time.sleep(30)
            self.close_connection = True
            return
        self.write_body(data)

    def route_chunked(self, query, body):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        if query.get("lie") == "1":
            self.wfile.write(b"100\r\nshort")
            self.wfile.flush()
            self.close_connection = True
            return
        for piece in (b"hello ", b"chunked ", b"world"):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def route_gzip(self, query, body):
        kind = query.get("kind", "plain")
        size = int(query.get("size", "50000"))
        if kind == "bomb":
            data = bomb(int(query.get("size", str(64 << 20))))
            plain = None
        else:
            plain = noise(size) if kind == "noise" else pattern(size)
            data = gzip.compress(plain)
        if kind == "truncated":
            data = data[: len(data) // 2]
        headers = [("Content-Encoding", "gzip")]
        if plain is not None:
            headers.append(("X-Body-SHA1", hashlib.sha1(plain).hexdigest()))
        self.reply(200, data, headers)

    def route_keepalive(self, query, body):
        headers = [("Keep-Alive", query["ka"])] if "ka" in query else []
        self.reply(200, str(self.client_address[1]).encode(), headers)

    def route_cache(self, query, body):
        etag = query.get("etag", '"v1"')
        if self.headers.get("If-None-Match") == etag:
            self.reply(304, b"", [("Etag", etag)])
            return
        headers = [("Etag", etag)]
        for key in ("cc", "expires", "pragma", "own"):
            if key in query:
                name = {"cc": "Cache-Control", "expires": "Expires", "pragma": "Pragma",
                        "own": "X-QWHTTPRequest-Expires"}[key]
                headers.append((name, query[key]))
        self.reply(200, ("body %d" % count("cache" + self.path)).encode(), headers)

    def route_file(self, query, body):
        path = query["path"]
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        with open(path, "rb") as f:
            self.connection.sendfile(f)

    def route_small(self, query, body):
        self.reply(200, b"x" * int(query.get("size", "512")))


def relay(a, b):
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (dst,):
            try:
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join()


class HTTPProxy(socketserver.StreamRequestHandler):
    credentials = None
    scheme = "basic"

    def read_head(self, pending):
        while b"\r\n\r\n" not in pending:
            data = self.connection.recv(65536)
            if not data:
                return None, None
            pending += data
        head, _, rest = pending.partition(b"\r\n\r\n")
        return head, rest

    def refuse(self, challenge):
        # A 407 keeps the connection: NTLM answers on the one it challenged.
        self.connection.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: "
                                + challenge.encode() + b"\r\nContent-Length: 0\r\n\r\n")

    def authorized(self, method, target, headers):
        user, _, password = self.credentials.partition(":")
        given = headers.get("proxy-authorization", "")
        if self.scheme == "digest":
            if digest_matches(given, method, user, "proxy", password) and (
                    method != "CONNECT" or digest_fields(given).get("uri") == target):
                return True
            self.refuse(digest_challenge("proxy"))
            return False
        if self.scheme == "ntlm":
            step, text = ntlm_step(given)
            if step == "user" and text == user:
                return True
            self.refuse(text if step == "challenge" else "NTLM")
            return False
        if given == "Basic " + base64.b64encode(self.credentials.encode()).decode():
            return True
        self.refuse('Basic realm="proxy"')
        return False

    def handle(self):
        pending = b""
        while True:
            head, rest = self.read_head(pending)
            if head is None:
                return
            lines = head.decode("latin-1").split("\r\n")
            method, target, version = lines[0].split(" ")
            headers = {l.split(":", 1)[0].lower(): l.split(":", 1)[1].strip() for l in lines[1:] if ":" in l}
            log("PROXY %s %s" % (method, target))
            length = int(headers.get("content-length", "0") or 0)
            if self.credentials and not self.authorized(method, target, headers):
                while len(rest) < length:
                    data = self.connection.recv(65536)
                    if not data:
                        return
                    rest += data
                pending = rest[length:]
                continue
            if method == "CONNECT":
                host, port = target.rsplit(":", 1)
                upstream = socket.create_connection((host, int(port)))
                self.connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                relay(self.connection, upstream)
                return
            url = urllib.parse.urlsplit(target)
            upstream = socket.create_connection((url.hostname, url.port or 80))
            origin = url.path + ("?" + url.query if url.query else "")
            kept = [l for l in lines[1:] if not l.lower().startswith("proxy-authorization")]
            request = "\r\n".join([" ".join([method, origin, version])] + kept + ["X-Proxied: " + target, "", ""])
            upstream.sendall(request.encode("latin-1") + rest)
            relay(self.connection, upstream)
            return


class SocksProxy(socketserver.StreamRequestHandler):
    def handle(self):
        c = self.connection
        greeting = c.recv(2)
        c.recv(greeting[1])
        c.sendall(b"\x05\x00")
        request = c.recv(4)
        if request[3] == 3:
            length = c.recv(1)[0]
            host = c.recv(length).decode()
        else:
            host = socket.inet_ntoa(c.recv(4))
        port = struct.unpack(">H", c.recv(2))[0]
        log("SOCKS %s %d" % (host, port))
        upstream = socket.create_connection((host, port))
        c.sendall(b"\x05\x00\x00\x01" + socket.inet_aton("127.0.0.1") + struct.pack(">H", port))
        relay(c, upstream)


class ThreadingTCP(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--kind", default="http", choices=["http", "proxy", "socks"])
    parser.add_argument("--log")
    parser.add_argument("--proxy-credentials")
    parser.add_argument("--proxy-auth", default="basic", choices=["basic", "digest", "ntlm"])
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    log_file = args.log
    if args.kind == "http":
        ThreadingHTTPServer.daemon_threads = True
        server = ThreadingHTTPServer((args.bind, 0), Handler)
    else:
        HTTPProxy.credentials = args.proxy_credentials
        HTTPProxy.scheme = args.proxy_auth
        server = ThreadingTCP((args.bind, 0), HTTPProxy if args.kind == "proxy" else SocksProxy)
    if args.tls:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
