#!/usr/bin/env python3
"""Odd HTTP answers for the download and HTTP request tests.

Listens on 127.0.0.1 (port 0) and prints "PORT <n>" once it does.
  GET|POST /echo          200, JSON: method, path, headers ([name, value] in
                          order) and the request body as hex
  GET /zero               200, body b"before\\x00after"
  GET /broken?size=N&send=M
                          announces N bytes (Content-Length), sends the first M
                          of the pattern bytes(i % 251), then closes
  GET /delay?ms=N         200 with body "late" after N milliseconds
  GET /offset?size=N&send=M&from=K
                          ETag "v1" on every answer; without a Range header
                          as /broken; with one, 206 with the pattern bytes
                          from K (whatever the Range asked for) to the end
  GET|POST /silent        accepts the request and never answers
  GET /gzipbomb?mb=N      200, Content-Encoding: gzip, no length: a stream of
                          about N/1000 MB that inflates to N MB of zeros,
                          made while it is sent (ends when the client leaves)
  GET /held?status=S&size=N&send=M
                          answers with status S (a 3xx one carries
                          "Location: /moved"), announces N bytes, sends the
                          first M of the pattern bytes, then keeps the
                          connection open until the client closes it
"""
import json
import sys
import time
import zlib
from urllib.parse import parse_qs, urlsplit

from localserver import QuietHandler, serve


def pattern(n):
    return bytes(i % 251 for i in range(n))


class Handler(QuietHandler):
    def answer(self, status, body, content_type="application/octet-stream"):
        self.reply(status, body, content_type)

    def handle_any(self):
        parts = urlsplit(self.path)
        query = {k: v[-1] for k, v in parse_qs(parts.query).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if parts.path == "/echo":
            doc = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.hex(),
            }
            self.answer(200, json.dumps(doc).encode(), "application/json")
        elif parts.path == "/gzipbomb":
            megabytes = int(query.get("mb", "1024"))
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Connection", "close")
            self.end_headers()
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)
            block = bytes(1024 * 1024)
            try:
                for _ in range(megabytes):
                    self.wfile.write(packer.compress(block))
                self.wfile.write(packer.flush())
                self.wfile.flush()
            except OSError:
                pass  # the client stopped reading
            self.close_connection = True
        elif parts.path == "/zero":
            self.answer(200, b"before\x00after")
        elif parts.path == "/broken":
            size = int(query.get("size", "200000"))
            send = int(query.get("send", "50000"))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(pattern(send))
            self.wfile.flush()
            self.close_connection = True
        elif parts.path == "/offset":
            size = int(query.get("size", "200000"))
            if self.headers.get("Range"):
                start = int(query.get("from", "0"))
                self.send_response(206)
                self.send_header("ETag", '"v1"')
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
                self.send_header("Content-Length", str(size - start))
                self.end_headers()
                self.wfile.write(pattern(size)[start:])
            else:
                self.send_response(200)
                self.send_header("ETag", '"v1"')
                self.send_header("Content-Length", str(size))
                self.end_headers()
                self.wfile.write(pattern(int(query.get("send", "50000"))))
                self.wfile.flush()
                self.close_connection = True
        elif parts.path == "/held":
            status = int(query.get("status", "200"))
            size = int(query.get("size", "200000"))
            send = int(query.get("send", "1000"))
            self.send_response(status)
            if 300 <= status < 400:
                self.send_header("Location", "/moved")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(pattern(send))
            self.wfile.flush()
            # Nothing more is sent: the read returns when the client hangs up.
            self.connection.recv(1)
            self.close_connection = True
        elif parts.path == "/silent":
            # Accepts the request and never answers: waits until the client hangs up.
            self.connection.recv(1)
            self.close_connection = True
        elif parts.path == "/delay":
            time.sleep(int(query.get("ms", "100")) / 1000.0)
            self.answer(200, b"late")
        else:
            self.answer(404, b"no such path\n")

    do_GET = handle_any
    do_POST = handle_any


if __name__ == "__main__":
    sys.exit(serve(Handler))
