#!/usr/bin/env python3
"""A local object store that answers like the provider's object-storage service.

Standard library only. Binds 127.0.0.1 on an ephemeral port and prints "PORT <n>"
once it listens.

Command line
    python3 oss_store.py [--key ID:SECRET]... [--dir FOLDER] [--clock-offset SECONDS]
                         [--script JSON]

    --key ID:SECRET   an accepted key pair (repeatable). Without --key the store
                      accepts the default test pair
                      numbra-test-key-id : numbra-test-key-secret and the tests'
                      pair test-key-id : test-key-secret.
    --dir FOLDER      also write each stored object to FOLDER/<bucket>/<quoted key>
                      (the key percent-encoded with no safe characters) and its
                      metadata to the same name + ".json" ({"content_type", "headers"}).
    --clock-offset S  the store's clock runs S seconds ahead of the host's.
    --script JSON     initial list of scripted actions (see below).

Service (path-style addressing, as used for an IPv4 endpoint)
    PUT /<bucket>/<key>   needs a valid V1 "Authorization: OSS id:signature"; the
        signature is recomputed here from the request. Checks Date against the
        store's clock (15 minutes either way, else 403 RequestTimeTooSkewed with
        ServerTime), Content-MD5 when sent (400 InvalidDigest). Stores the bytes and
        the Content-Type and answers 200 with "x-oss-request-id",
        "x-oss-hash-crc64ecma" (CRC-64/XZ computed here) and ETag.
    GET /<bucket>/<key>   with an Authorization header, or pre-signed with the query
        Expires, OSSAccessKeyId, Signature (Expires checked against the store's clock).
        Answers the object with its Content-Type, or 404 NoSuchKey.
    A request with both Content-Length and Transfer-Encoding is refused with 400
    (plain text, not recorded), as real servers refuse it.
    Errors are XML documents <Error><Code/><Message/><RequestId/><HostId/>...</Error>,
    with the request id also in "x-oss-request-id".
    /_echo/...  any method: recorded and answered 200 "ok" without any check (for
        transport tests and probes).

Control endpoint (never signed, never scripted, not recorded)
    POST /_control/script     body: JSON list of actions, appended to the queue
    POST /_control/reset      forget objects, recorded requests, queue, clock offset
    POST /_control/clock      body: {"offset": seconds}
    GET  /_control/requests   JSON list, oldest first, of recorded requests:
             {"method", "path", "query", "headers": [[name, value], ...],
              "body_length", "body_crc64", "status", "time"}
             ("status" is the answer's status, 0 for dropped/stalled ones and
              for bodies cut short by the client, null while the request is
              still being handled)
    GET  /_control/objects    JSON list of {"bucket", "key", "size", "content_type", "crc64"}
    GET  /_control/object?bucket=B&key=K
                              the stored bytes with the stored Content-Type, plus the
                              header X-Store-Headers: JSON list of the PUT's headers;
                              404 when absent
    GET  /_control/held       {"held": n} requests waiting in a "hold" action
    POST /_control/release    body: {"count": n} (default: all held ones) lets held
                              requests go on

Scripted actions: each JSON object is consumed by the next service or echo request
(the request body is always read first):
    {"status": 503}                       error document with a code for the status
    {"status": 403, "code": "AccessDenied", "message": "...", "request_id": "..."}
    {"status": 404, "body": ""}           exactly this body (may be empty), with
                                          "content_type" (default application/xml)
    {"crc": "wrong"}                      handled normally, but the CRC-64 header is wrong
    {"stall": true}                       never answers; waits until the client goes away
    {"drop": true}                        closes the connection without answering
    {"hold": true}                        waits until released, then handled normally
"""

import argparse
import base64
import datetime
import email.utils
import hashlib
import hmac
import itertools
import json
import os
import select
import socket
import sys
import threading
import time
import urllib.parse
from xml.sax.saxutils import escape

from localserver import QuietHandler, serve

DEFAULT_KEYS = {
    "numbra-test-key-id": "numbra-test-key-secret",
    "test-key-id": "test-key-secret",
}

# Query parameters that are part of the signed resource.
SIGNED_PARAMETERS = set("""
acl location bucketInfo stat referer cors website restore logging symlink qos uploadId
uploads partNumber response-content-type response-content-language response-expires
response-cache-control response-content-disposition response-content-encoding append
position lifecycle delete live status comp vod startTime endTime x-oss-process
security-token objectMeta callback callback-var tagging policy requestPayment
x-oss-traffic-limit encryption qosInfo versioning versionId versions x-oss-request-payer
sequential inventory inventoryId continuation-token worm wormId wormExtend
""".split())

MAX_SKEW_SECONDS = 15 * 60


def _crc64_table():
    poly = 0xC96C5795D7870F42
    table = []
    for i in range(256):
        crc = i
        for _ in range(8):
            crc = (crc >> 1) ^ poly if crc & 1 else crc >> 1
        table.append(crc)
    return table


CRC64_TABLE = _crc64_table()


class Crc64:
    """Running CRC-64/XZ, byte at a time."""

    def __init__(self):
        self.crc = 0xFFFFFFFFFFFFFFFF

    def update(self, data):
        crc, table = self.crc, CRC64_TABLE
        for byte in data:
            crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8)
        self.crc = crc

    def value(self):
        return self.crc ^ 0xFFFFFFFFFFFFFFFF


class Store:
    def __init__(self, keys, folder, clock_offset, script):
        self.lock = threading.Condition()
        self.keys = keys
        self.folder = folder
        self.clock_offset = clock_offset
        self.actions = list(script)
        self.objects = {}
        self.requests = []
        self.held = 0
        self.permits = 0
        self.ids = itertools.count(1)

    def now(self):
        return time.time() + self.clock_offset

    def next_request_id(self):
        return "5F%022X" % next(self.ids)

    def next_action(self):
        with self.lock:
            return self.actions.pop(0) if self.actions else {}

    def hold(self):
        with self.lock:
            self.held += 1
            self.lock.notify_all()
            while self.permits == 0:
                self.lock.wait()
            self.permits -= 1
            self.held -= 1

    def release(self, count):
        with self.lock:
            self.permits += self.held if count is None else count
            self.lock.notify_all()

    def put(self, bucket, key, data, content_type, headers, crc):
        with self.lock:
            self.objects[(bucket, key)] = {"data": data, "content_type": content_type,
                                           "headers": headers, "crc64": crc}
        if self.folder:
            folder = os.path.join(self.folder, bucket)
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, urllib.parse.quote(key, safe=""))
            with open(path + ".part", "wb") as f:
                f.write(data)
            os.replace(path + ".part", path)
            with open(path + ".json", "w") as f:
                json.dump({"content_type": content_type, "headers": headers}, f)


def parse_query(query):
    """Query text to an ordered list of (name, value), '+' kept as it is."""
    pairs = []
    for part in query.split("&") if query else []:
        name, _, value = part.partition("=")
        pairs.append((urllib.parse.unquote(name), urllib.parse.unquote(value)))
    return pairs


def canonical_string(method, headers, date, resource, query_pairs):
    lines = [method, headers.get("Content-MD5", ""), headers.get("Content-Type", ""), date]
    oss = sorted((name.lower().strip(), value.strip()) for name, value in headers.items()
                 if name.lower().strip().startswith("x-oss-"))
    text = "\n".join(lines) + "\n" + "".join("%s:%s\n" % pair for pair in oss) + resource
    signed = sorted((n, v) for n, v in query_pairs if n in SIGNED_PARAMETERS)
    if signed:
        text += "?" + "&".join(n + ("=" + v if v else "") for n, v in signed)
    return text


def sign(secret, text):
    digest = hmac.new(secret.encode(), text.encode("utf-8", "surrogateescape"), hashlib.sha1).digest()
    return base64.b64encode(digest).decode()


def iso_time(seconds):
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


class Handler(QuietHandler):
    server_version = "NumbraStore/1.0"

    @property
    def store(self):
        return self.server.store

    # ---- plumbing -------------------------------------------------------------

    def read_body(self):
        """Reads the whole request body, returning (bytes, crc64). Sets self.truncated
        when the client went away before its Content-Length was complete."""
        crc = Crc64()
        chunks = []
        self.truncated = False
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                chunk = self.rfile.read(size)
                self.rfile.readline()
                chunks.append(chunk)
                crc.update(chunk)
        else:
            left = int(self.headers.get("Content-Length", "0") or 0)
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk:
                    self.truncated = True
                    break
                chunks.append(chunk)
                crc.update(chunk)
                left -= len(chunk)
        return b"".join(chunks), crc.value()

    def answer(self, status, body=b"", headers=None, record=None):
        if record is not None:
            record["status"] = status
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Date", email.utils.formatdate(self.store.now(), usegmt=True))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def error(self, status, code, message, record, request_id=None, extra=None):
        request_id = request_id or self.store.next_request_id()
        parts = ["<Code>%s</Code>" % escape(code), "<Message>%s</Message>" % escape(message),
                 "<RequestId>%s</RequestId>" % escape(request_id),
                 "<HostId>%s</HostId>" % escape(self.headers.get("Host", "127.0.0.1"))]
        for name, value in (extra or {}).items():
            parts.append("<%s>%s</%s>" % (name, escape(str(value)), name))
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error>\n  ' + "\n  ".join(parts) +
                "\n</Error>\n").encode()
        self.answer(status, body, {"Content-Type": "application/xml", "x-oss-request-id": request_id},
                    record)

    # ---- dispatch --------------------------------------------------------------

    def do_GET(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def dispatch(self):
        path, _, query = self.path.partition("?")
        if path.startswith("/_control/"):
            return self.control(path[len("/_control/"):], query)

        if "Content-Length" in self.headers and "Transfer-Encoding" in self.headers:
            # As real servers do: the two framings together are a malformed request.
            self.close_connection = True
            return self.answer(400, b"Content-Length with Transfer-Encoding", {"Connection": "close"})
        body, crc = self.read_body()
        record = {"method": self.command, "path": path, "query": query,
                  "headers": [[n, v] for n, v in self.headers.items()],
                  "body_length": len(body), "body_crc64": str(crc), "status": None,
                  "time": time.time()}
        with self.store.lock:
            self.store.requests.append(record)
        if self.truncated:
            # As the service does: an upload cut short is neither stored nor answered.
            record["status"] = 0
            self.close_connection = True
            return

        action = self.store.next_action()
        if action.get("hold"):
            self.store.hold()
        if action.get("drop"):
            record["status"] = 0
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if action.get("stall"):
            record["status"] = 0
            self.close_connection = True
            self.wait_for_client_to_leave()
            return
        if "status" in action:
            return self.scripted_answer(action, record)
        if path.startswith("/_echo/") or path == "/_echo":
            return self.answer(200, b"ok", {"Content-Type": "text/plain"}, record)
        self.service(path, query, body, crc, record, action)

    def wait_for_client_to_leave(self):
        deadline = time.time() + 120
        while time.time() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if readable:
                try:
                    if not self.connection.recv(65536):
                        return
                except OSError:
                    return

    def scripted_answer(self, action, record):
        status = int(action["status"])
        if "body" in action:
            request_id = action.get("request_id") or self.store.next_request_id()
            headers = {"x-oss-request-id": request_id,
                       "Content-Type": action.get("content_type", "application/xml")}
            return self.answer(status, action["body"].encode(), headers, record)
        default_codes = {400: "InvalidArgument", 403: "AccessDenied", 404: "NoSuchKey",
                         500: "InternalError", 502: "BadGateway", 503: "ServiceUnavailable"}
        self.error(status, action.get("code", default_codes.get(status, "Error%d" % status)),
                   action.get("message", "Scripted failure."), record, action.get("request_id"))

    # ---- the service ------------------------------------------------------------

    def service(self, path, query, body, crc, record, action):
        parts = path.split("/", 2)
        if len(parts) < 3 or not parts[1] or not parts[2]:
            return self.error(400, "InvalidObjectName", "Path-style /bucket/key expected.", record)
        bucket, key = urllib.parse.unquote(parts[1]), urllib.parse.unquote(parts[2])
        resource = "/%s/%s" % (bucket, key)
        pairs = parse_query(query)
        params = dict(pairs)

        if self.command == "GET" and "Signature" in params:
            return self.presigned_get(bucket, key, resource, pairs, params, record)

        authorization = self.headers.get("Authorization", "")
        if not authorization.startswith("OSS ") or ":" not in authorization:
            return self.error(403, "AccessDenied", "Authorization header missing or malformed.", record)
        key_id, _, signature = authorization[4:].rpartition(":")
        secret = self.store.keys.get(key_id)
        if secret is None:
            return self.error(403, "InvalidAccessKeyId", "The OSS Access Key Id you provided does not exist.",
                              record, extra={"OSSAccessKeyId": key_id})

        date = self.headers.get("Date", "")
        try:
            request_time = email.utils.parsedate_to_datetime(date).timestamp()
        except (TypeError, ValueError, IndexError):
            return self.error(403, "AccessDenied", "Invalid or missing Date header.", record)
        server_time = self.store.now()
        if abs(request_time - server_time) > MAX_SKEW_SECONDS:
            return self.error(403, "RequestTimeTooSkewed",
                              "The difference between the request time and the current time is too large.",
                              record, extra={"RequestTime": date, "ServerTime": iso_time(server_time),
                                             "MaxAllowedSkewMilliseconds": MAX_SKEW_SECONDS * 1000})

        expected_text = canonical_string(self.command, self.headers, date, resource, pairs)
        if not hmac.compare_digest(sign(secret, expected_text), signature):
            return self.error(403, "SignatureDoesNotMatch",
                              "The request signature we calculated does not match the signature you provided.",
                              record, extra={"StringToSign": expected_text, "OSSAccessKeyId": key_id})

        if self.command == "PUT":
            md5 = self.headers.get("Content-MD5")
            if md5 is not None and md5 != base64.b64encode(hashlib.md5(body).digest()).decode():
                return self.error(400, "InvalidDigest", "The Content-MD5 you specified is not valid.", record)
            content_type = self.headers.get("Content-Type", "application/octet-stream")
            self.store.put(bucket, key, body, content_type, [[n, v] for n, v in self.headers.items()], crc)
            sent_crc = crc ^ 1 if action.get("crc") == "wrong" else crc
            return self.answer(200, b"", {"x-oss-request-id": self.store.next_request_id(),
                                          "x-oss-hash-crc64ecma": str(sent_crc),
                                          "ETag": '"%s"' % hashlib.md5(body).hexdigest().upper()}, record)
        if self.command in ("GET", "HEAD"):
            return self.serve_object(bucket, key, record, action)
        return self.error(405, "MethodNotAllowed", "The specified method is not allowed.", record)

    def presigned_get(self, bucket, key, resource, pairs, params, record):
        key_id = params.get("OSSAccessKeyId", "")
        secret = self.store.keys.get(key_id)
        if secret is None:
            return self.error(403, "InvalidAccessKeyId", "The OSS Access Key Id you provided does not exist.",
                              record)
        expires = params.get("Expires", "")
        if not expires.isdigit():
            return self.error(403, "AccessDenied", "Invalid Expires.", record)
        if int(expires) < self.store.now():
            return self.error(403, "AccessDenied", "Request has expired.", record,
                              extra={"Expires": iso_time(int(expires)), "ServerTime": iso_time(self.store.now())})
        expected_text = canonical_string("GET", self.headers, expires, resource, pairs)
        if not hmac.compare_digest(sign(secret, expected_text), params.get("Signature", "")):
            return self.error(403, "SignatureDoesNotMatch",
                              "The request signature we calculated does not match the signature you provided.",
                              record, extra={"StringToSign": expected_text})
        return self.serve_object(bucket, key, record, {})

    def serve_object(self, bucket, key, record, action):
        with self.store.lock:
            stored = self.store.objects.get((bucket, key))
        if stored is None:
            return self.error(404, "NoSuchKey", "The specified key does not exist.", record)
        sent_crc = stored["crc64"] ^ 1 if action.get("crc") == "wrong" else stored["crc64"]
        self.answer(200, stored["data"], {"Content-Type": stored["content_type"],
                                          "x-oss-request-id": self.store.next_request_id(),
                                          "x-oss-hash-crc64ecma": str(sent_crc)}, record)

    # ---- control ------------------------------------------------------------------

    def control(self, name, query):
        length = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            payload = json.loads(raw) if raw.strip() else None
        except ValueError:
            return self.answer(400, b"bad JSON")
        store = self.store

        def reply(value):
            self.answer(200, json.dumps(value).encode(), {"Content-Type": "application/json"})

        if name == "script" and self.command == "POST":
            with store.lock:
                store.actions.extend(payload or [])
            return reply({"queued": len(store.actions)})
        if name == "reset" and self.command == "POST":
            with store.lock:
                store.objects.clear()
                store.requests.clear()
                store.actions.clear()
                store.clock_offset = 0
            return reply({})
        if name == "clock" and self.command == "POST":
            store.clock_offset = float((payload or {}).get("offset", 0))
            return reply({"offset": store.clock_offset})
        if name == "requests":
            with store.lock:
                return reply(list(store.requests))
        if name == "objects":
            with store.lock:
                return reply([{"bucket": b, "key": k, "size": len(o["data"]), "content_type": o["content_type"],
                               "crc64": str(o["crc64"])} for (b, k), o in store.objects.items()])
        if name == "object":
            params = dict(parse_query(query))
            with store.lock:
                stored = store.objects.get((params.get("bucket", ""), params.get("key", "")))
            if stored is None:
                return self.answer(404, b"no such object")
            return self.answer(200, stored["data"], {"Content-Type": stored["content_type"],
                                                     "X-Store-Headers": json.dumps(stored["headers"])})
        if name == "held":
            with store.lock:
                return reply({"held": store.held})
        if name == "release" and self.command == "POST":
            store.release((payload or {}).get("count"))
            return reply({})
        return self.answer(404, b"unknown control request")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--key", action="append", default=[], help="ID:SECRET")
    parser.add_argument("--dir", default=None)
    parser.add_argument("--clock-offset", type=float, default=0)
    parser.add_argument("--script", default="[]")
    args = parser.parse_args()

    keys = dict(k.split(":", 1) for k in args.key) if args.key else dict(DEFAULT_KEYS)

    def setup(server):
        server.store = Store(keys, args.dir, args.clock_offset, json.loads(args.script))

    # Tests open many connections at once.
    return serve(Handler, setup, request_queue_size=128)


if __name__ == "__main__":
    sys.exit(main())
