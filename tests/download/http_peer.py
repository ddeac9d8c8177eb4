#!/usr/bin/python3
"""Loopback HTTP peer for the download engine's tests.

Runs two servers on 127.0.0.1 (ports chosen by the system), prints their
ports on one line and records every request it receives. Its routes serve
files with byte ranges, chunked and close-delimited bodies, redirects,
slow and truncated answers, HTTP/1.0 answers, a POST echo and heads that
are broken on purpose (/bad/<name>). Stops on SIGTERM.

  http_peer.py --log FILE
"""

import argparse
import re
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
LOG_FILE = None
PORTS = {}


def body_of(size):
    """The file of `size` bytes: byte i is (i * 31 + 7) mod 256."""
    pattern = bytes((i * 31 + 7) & 0xFF for i in range(256))
    return (pattern * (size // 256 + 1))[:size]


def bad_heads(port):
    """Raw answers, each broken in one way."""
    return {
        "oversized": b"HTTP/1.1 200 OK\r\nX-Big: " + b"x" * 2000 + b"\r\nContent-Length: 0\r\n\r\n",
        "nostatus": b"Content-Length: 5\r\n\r\nhello",
        "junk": b"j" * 9000 + b"\r\n\r\n",
        "zerostatus": b"HTTP/1.1 000 Zero\r\nContent-Length: 0\r\n\r\n",
        "neglength": b"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc",
        "hugelength": b"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\nabc",
        "twolengths": b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        "longchunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"00000000000000005\r\nhello\r\n0\r\n\r\n",
        "nodigitchunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        b"zz\r\nhello\r\n0\r\n\r\n",
        "wrongstart": b"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/100\r\n"
                      b"Content-Length: 5\r\n\r\n" + body_of(100)[5:10],
        "dotdot": b"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"../../x\"\r\n"
                  b"Content-Length: 3\r\n\r\nabc",
        "foldedlocation": b"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:%d/f100.bin\r\n"
                          b" ?folded=1\r\nContent-Length: 0\r\n\r\n" % port,
    }


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive and chunked bodies

    def log_message(self, *args):
        pass

    def record(self, body=b""):
        lines = ["> %d %s" % (self.server.server_port, self.requestline)]
        lines += ["%s: %s" % (k, v) for k, v in self.headers.items()]
        if body:
            lines.append("Body-Length: %d" % len(body))
        with LOG_LOCK:
            LOG_FILE.write("\n".join(lines) + "\n\n")
            LOG_FILE.flush()

    def raw(self, data, pieces=None, pause=0.0):
        """Writes bytes as they are, in pieces of the given sizes, and closes."""
        self.close_connection = True
        pos = 0
        for size in pieces or [len(data)]:
            self.wfile.write(data[pos:pos + size])
            self.wfile.flush()
            pos += size
            if pause:
                time.sleep(pause)
        self.wfile.write(data[pos:])
        self.wfile.flush()

    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def serve_file(self, size, query):
        data = body_of(size)
        start, end = 0, size - 1
        status = 200
        headers = [("Accept-Ranges", "bytes")]
        asked = self.headers.get("Range")
        if asked:
            m = re.fullmatch(r"bytes=(\d*)-(\d*)", asked.strip())
            if not m or (m.group(1) == "" and m.group(2) == ""):
                return self.answer(400)
            if m.group(1) == "":
                start, end = max(0, size - int(m.group(2))), size - 1
            else:
                start = int(m.group(1))
                end = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
            if start >= size or start > end:
                return self.answer(416, [("Content-Range", "bytes */%d" % size)])
            status = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, size)))
        part = data[start:end + 1]
        slow = float(query.get("slow", ["0"])[0]) / 1000.0
        if "chunks" in query:
            cuts = [int(c) for c in query["chunks"][0].split(",") if c]
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Transfer-Encoding", "chunked")
            if "close" in query:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            pos = 0
            for cut in cuts + [len(part)]:
                piece = part[pos:pos + cut]
                pos += len(piece)
                if piece:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                    if slow:
                        time.sleep(slow)
            self.wfile.write(b"0\r\n\r\n")
            if "drop" in query:  # closes the kept-alive connection, as an idle time-out does
                self.close_connection = True
            return
        if "close" in query:  # the body ends where the connection does
            self.close_connection = True
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(part)
            return
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(part)))
        self.end_headers()
        if "truncate" in query:
            self.close_connection = True
            self.wfile.write(part[:int(query["truncate"][0])])
            return
        for pos in range(0, len(part), 1024):
            self.wfile.write(part[pos:pos + 1024])
            if slow:
                self.wfile.flush()
                time.sleep(slow)

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = urllib.parse.parse_qs(url.query)
        other = PORTS["b"] if self.server.server_port == PORTS["a"] else PORTS["a"]
        m = re.search(r"/f(\d+)\.bin", path)
        if m:
            return self.serve_file(int(m.group(1)), query)
        m = re.fullmatch(r"/http10/(\d+)", path)
        if m:
            data = body_of(int(m.group(1)))
            return self.raw(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(data), data))
        m = re.fullmatch(r"/status/(\d+)", path)
        if m:
            return self.answer(int(m.group(1)))
        if path == "/redirect/relative":
            return self.answer(302, [("Location", "dir/f100.bin")])
        if path == "/redirect/port":
            return self.answer(302, [("Location", "http://127.0.0.1:%d/f100.bin" % other)])
        if path == "/redirect/loop":
            return self.answer(302, [("Location", "/redirect/loop")])
        if path == "/redirect/cookie":
            return self.answer(302, [("Set-Cookie", "a=1; Path=/"), ("Set-Cookie", "b=2"),
                                     ("Location", "/f100.bin")])
        if path == "/redirect/host":  # to another host name, with a cookie of this one
            host = query.get("to", ["127.0.0.1"])[0]
            return self.answer(302, [("Set-Cookie", "secret=1"),
                                     ("Location", "http://%s:%d/f100.bin" % (host, other))])
        if path == "/slowhead":  # the head in pieces, cut inside a Set-Cookie line
            data = (b"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b="
                    b"2; Path=/\r\nContent-Length: 5\r\n\r\nhello")
            return self.raw(data, [3, 20, 9, 11, 1, 30], 0.02)
        m = re.fullmatch(r"/bad/(\w+)", path)
        if m and m.group(1) in bad_heads(self.server.server_port):
            return self.raw(bad_heads(self.server.server_port)[m.group(1)])
        return self.answer(404)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record(body)
        if self.path == "/echo":
            return self.answer(200, [("Content-Type", "application/octet-stream")], body)
        return self.answer(404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    global LOG_FILE
    LOG_FILE = open(args.log, "a", encoding="utf-8", errors="replace")
    servers = [ThreadingHTTPServer(("127.0.0.1", 0), Handler) for _ in range(2)]
    for server in servers:
        server.daemon_threads = True
    PORTS["a"], PORTS["b"] = servers[0].server_port, servers[1].server_port
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    # A pipe is block-buffered: the test waits for this line.
    print("%d %d" % (PORTS["a"], PORTS["b"]), flush=True)
    stop.wait()
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
