#!/usr/bin/env python3
"""A local analytics collector for tests.

Usage: collector.py [--answer ANSWER] [--batches-file PATH]

Binds 127.0.0.1 on port 0 and prints "PORT <n>" once it listens. Ends with
SIGTERM, or by itself when the process that started it ends.

Batches: a POST to any path that does not start with /_control is a batch.
The collector checks it the way the real collector would:
  - the User-Agent is exactly "Numbra Analytics CPP SDK 0.7";
  - the Content-Type is application/x-www-form-urlencoded (libcurl's form
    default: the client adds none of its own);
  - the body is exactly "data_list=" + letters, digits and the escapes %2B,
    %2F, %3D + "&gzip=1";
  - percent-decoding, strict Base64 decoding, gunzip and UTF-8 decoding give
    a JSON array of objects.
A batch that fails a check is answered 400 with the reason (and recorded with
"error" set). A batch that passes is answered with the next scripted answer,
or the default answer when the script is empty.

Answers:
  "200", "201", "500", any three-digit code   that status ("ok" for 200)
  "302"                                       a redirect to /redirected
  "delay:<seconds>"                           waits, then answers 200
  "close"                                     closes the connection, no answer
  "hold:<code>"                               waits for /_control/release, then
                                              answers <code>

Every batch is kept as a JSON object:
  {"seq": 1, "path": "/sa", "answer": "200", "accepted": true,
   "user_agent": ..., "content_type": ..., "cookie": null or the header,
   "text": the decoded JSON array text, "records": [...], "error": null}
"accepted" is true only when the answer was a prompt 200 (a plain "200" or
"hold:200"). With --batches-file each batch is also appended to that file as
one JSON line, written before the answer goes out.

Control endpoints (all answers are JSON unless said otherwise):
  GET  /_control/batches                  every batch so far, in arrival order
  GET  /_control/records                  the records of accepted batches, in order
  GET  /_control/wait?count=N&timeout=S   waits until N batches arrived, then
                                          like /batches; 408 on time-out
  GET  /_control/held?timeout=S           waits until a batch is held ("hold:")
                                          and answers "held"; 408 on time-out
  POST /_control/release                  lets held batches answer
  POST /_control/script                   body: JSON array of answers, appended
                                          to the script (one is used per batch)
  POST /_control/default                  body: one answer, for an empty script
  POST /_control/reset                    forgets batches and script; default 200
"""

import argparse
import base64
import binascii
import gzip
import json
import os
import re
import sys
import threading
import time
import urllib.parse

from localserver import QuietHandler, serve

USER_AGENT = "Numbra Analytics CPP SDK 0.7"
BODY_RE = re.compile(r"^data_list=((?:[A-Za-z0-9]|%2B|%2F|%3D)*)&gzip=1$")


class State:
    def __init__(self, default_answer, batches_file):
        self.cond = threading.Condition()
        self.batches = []
        self.script = []
        self.default = default_answer
        self.batches_file = batches_file
        self.held = 0
        self.release_generation = 0

    def next_answer(self):
        with self.cond:
            return self.script.pop(0) if self.script else self.default

    def add(self, batch):
        with self.cond:
            batch["seq"] = len(self.batches) + 1
            self.batches.append(batch)
            if self.batches_file:
                with open(self.batches_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(batch) + "\n")
            self.cond.notify_all()


def decode_body(body):
    """Returns (text, records) or raises ValueError with the reason."""
    try:
        form = body.decode("ascii")
    except UnicodeDecodeError:
        raise ValueError("body is not ASCII")
    m = BODY_RE.match(form)
    if not m:
        raise ValueError("body is not data_list=<percent-encoded Base64>&gzip=1")
    b64 = urllib.parse.unquote(m.group(1))
    try:
        packed = base64.b64decode(b64, validate=True)
    except binascii.Error as e:
        raise ValueError("bad Base64: %s" % e)
    try:
        raw = gzip.decompress(packed)
    except (OSError, EOFError) as e:
        raise ValueError("bad gzip: %s" % e)
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError("batch is not UTF-8")
    try:
        records = json.loads(text)
    except json.JSONDecodeError as e:
        raise ValueError("bad JSON: %s" % e)
    if not isinstance(records, list) or not all(isinstance(r, dict) for r in records):
        raise ValueError("batch is not a JSON array of objects")
    return text, records


class Handler(QuietHandler):
    server_version = "collector"

    @property
    def state(self):
        return self.server.state

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    # Control endpoints ---------------------------------------------------

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        timeout = float(query.get("timeout", ["10"])[0])
        st = self.state
        if url.path == "/_control/batches":
            with st.cond:
                self.reply(200, json.dumps(st.batches))
        elif url.path == "/_control/records":
            with st.cond:
                records = [r for b in st.batches if b["accepted"] for r in b["records"]]
            self.reply(200, json.dumps(records))
        elif url.path == "/_control/wait":
            count = int(query.get("count", ["1"])[0])
            with st.cond:
                ok = st.cond.wait_for(lambda: len(st.batches) >= count, timeout)
                body = json.dumps(st.batches)
            self.reply(200 if ok else 408, body)
        elif url.path == "/_control/held":
            with st.cond:
                ok = st.cond.wait_for(lambda: st.held > 0, timeout)
            self.reply(200 if ok else 408, '"held"' if ok else '"none"')
        else:
            self.reply(404, '"unknown"')

    def do_POST(self):
        body = self.read_body()
        st = self.state
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/_control/"):
            with st.cond:
                if path == "/_control/script":
                    st.script.extend(str(a) for a in json.loads(body or b"[]"))
                elif path == "/_control/default":
                    st.default = body.decode("utf-8").strip().strip('"')
                elif path == "/_control/release":
                    st.release_generation += 1
                    st.cond.notify_all()
                elif path == "/_control/reset":
                    st.batches.clear()
                    st.script.clear()
                    st.default = "200"
                else:
                    self.reply(404, '"unknown"')
                    return
            self.reply(200, '"ok"')
            return
        self.handle_batch(path, body)

    # Batches -------------------------------------------------------------

    def handle_batch(self, path, body):
        st = self.state
        batch = {
            "path": path,
            "user_agent": self.headers.get("User-Agent"),
            "content_type": self.headers.get("Content-Type"),
            "cookie": self.headers.get("Cookie"),
            "text": None,
            "records": [],
            "error": None,
            "answer": "400",
            "accepted": False,
        }
        try:
            if batch["user_agent"] != USER_AGENT:
                raise ValueError("wrong user agent: %r" % batch["user_agent"])
            if batch["content_type"] != "application/x-www-form-urlencoded":
                raise ValueError("wrong content type: %r" % batch["content_type"])
            batch["text"], batch["records"] = decode_body(body)
        except ValueError as e:
            batch["error"] = str(e)
            st.add(batch)
            self.reply(400, str(e), "text/plain")
            return

        answer = st.next_answer()
        batch["answer"] = answer
        batch["accepted"] = answer in ("200", "hold:200")
        st.add(batch)

        if answer == "close":
            self.close_connection = True
            return
        if answer.startswith("delay:"):
            time.sleep(float(answer.split(":", 1)[1]))
            self.reply(200, "ok", "text/plain")
            return
        if answer.startswith("hold:"):
            with st.cond:
                generation = st.release_generation
                st.held += 1
                st.cond.notify_all()
                st.cond.wait_for(lambda: st.release_generation != generation, 60)
                st.held -= 1
            answer = answer.split(":", 1)[1]
        code = int(answer)
        if code == 302:
            self.reply(302, "moved", "text/plain", {"Location": "/redirected"})
        elif code == 204:
            self.reply_no_content()
        else:
            self.reply(code, "ok" if code == 200 else "status %d" % code, "text/plain")

    def reply_no_content(self):
        try:
            self.send_response(204)
            self.end_headers()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


def exit_with_parent():
    """Ends the process when the test that started it is gone (for example
    after a crash), so that no collector outlives its test."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description="Local analytics collector for tests")
    parser.add_argument("--answer", default="200", help="default answer (see the module doc)")
    parser.add_argument("--batches-file", default=None, help="append every batch to this file")
    args = parser.parse_args()

    threading.Thread(target=exit_with_parent, daemon=True).start()

    def setup(server):
        server.state = State(args.answer, args.batches_file)

    sys.exit(serve(Handler, setup))


if __name__ == "__main__":
    main()
