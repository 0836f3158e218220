#!/usr/bin/env python3
"""A local stand-in for the live service's upload-probe endpoint.

Standard library only. Binds 127.0.0.1 on an ephemeral port and prints
"PORT <n>" once it listens.

    POST /live-api/v1/ping[?answer=MODE]
        Checks the request the way the service reads it:
          - Content-Type is exactly "application/x-www-form-urlencoded;charset=utf-8"
          - Content-Length is present and equals the body's length
          - the body is "file=" followed by the standard Base64 text of the file,
            every "=" written %3D and nothing else escaped ("+" and "/" as they are)
        A request that fails a check is answered
            {"error_code": 400, "message": "bad request: <what failed>"}.
        Otherwise the answer depends on MODE (default "success"):
          success      {"error_code": 0, "url": "https://cdn.numbra.example/probe/<md5 of the file>.png"}
          error        {"error_code": 7, "message": "rate limited"}
          string-zero  {"error_code": "0", "message": "code is text"}
          no-url       {"error_code": 0}
          no-code      {"url": "https://cdn.numbra.example/x.png"}
          array        [1, 2, 3]
          text         the body "service unavailable" (not JSON)
          huge         a success answer padded to 2 MiB (past the host's cap)
    GET /_control/requests
        JSON list, oldest first, of the probe requests seen:
        {"path", "content_type", "content_length", "body_length", "problem"}
        ("problem" is null for a request that passed every check).
    Anything else: 404 {"error_code": 404, "message": "no such endpoint"}.
"""
import base64
import binascii
import hashlib
import json
import threading
from urllib.parse import parse_qs, urlsplit

from localserver import QuietHandler, serve

PROBE_PATH = "/live-api/v1/ping"
CONTENT_TYPE = "application/x-www-form-urlencoded;charset=utf-8"

requests_seen = []
lock = threading.Lock()


def check(content_type, content_length, body):
    """The file bytes, or a text saying what is wrong with the request."""
    if content_type != CONTENT_TYPE:
        return None, "Content-Type is %r" % content_type
    if content_length is None:
        return None, "no Content-Length"
    if int(content_length) != len(body):
        return None, "Content-Length %s for %d bytes" % (content_length, len(body))
    try:
        text = body.decode("ascii")
    except UnicodeDecodeError:
        return None, "body is not ASCII"
    if not text.startswith("file="):
        return None, "body does not start with file="
    value = text[len("file="):]
    if "=" in value or "&" in value:
        return None, "unescaped = or & in the value"
    b64 = value.replace("%3D", "=")
    if "%" in b64:
        return None, "escapes other than %3D in the value"
    try:
        data = base64.b64decode(b64, validate=True)
    except (binascii.Error, ValueError) as e:
        return None, "value is not standard Base64: %s" % e
    if base64.b64encode(data).decode("ascii") != b64:
        return None, "Base64 text is not canonical"
    if not data:
        return None, "empty file"
    return data, None


def answer_for(mode, data):
    if mode == "success":
        url = "https://cdn.numbra.example/probe/%s.png" % hashlib.md5(data).hexdigest()
        return json.dumps({"error_code": 0, "url": url, "extra": True})
    if mode == "error":
        return json.dumps({"error_code": 7, "message": "rate limited"})
    if mode == "string-zero":
        return json.dumps({"error_code": "0", "message": "code is text"})
    if mode == "no-url":
        return json.dumps({"error_code": 0})
    if mode == "no-code":
        return json.dumps({"url": "https://cdn.numbra.example/x.png"})
    if mode == "array":
        return json.dumps([1, 2, 3])
    if mode == "text":
        return "service unavailable"
    if mode == "huge":
        return json.dumps({"error_code": 0, "url": "https://cdn.numbra.example/huge.png",
                           "pad": "x" * (2 * 1024 * 1024)})
    return json.dumps({"error_code": 500, "message": "unknown answer mode %s" % mode})


class Handler(QuietHandler):
    send = QuietHandler.reply

    def do_GET(self):
        if urlsplit(self.path).path == "/_control/requests":
            with lock:
                self.send(200, json.dumps(requests_seen))
        else:
            self.send(404, json.dumps({"error_code": 404, "message": "no such endpoint"}))

    def do_POST(self):
        parts = urlsplit(self.path)
        length = self.headers.get("Content-Length")
        body = self.read_body()
        if parts.path != PROBE_PATH:
            self.send(404, json.dumps({"error_code": 404, "message": "no such endpoint"}))
            return
        content_type = self.headers.get("Content-Type")
        data, problem = check(content_type, length, body)
        with lock:
            requests_seen.append({"path": parts.path, "content_type": content_type,
                                  "content_length": length, "body_length": len(body),
                                  "problem": problem})
        if problem:
            self.send(200, json.dumps({"error_code": 400, "message": "bad request: " + problem}))
            return
        mode = parse_qs(parts.query).get("answer", ["success"])[-1]
        self.send(200, answer_for(mode, data))


if __name__ == "__main__":
    serve(Handler)
