"""What every local test server shares: a quiet HTTP/1.1 handler with a plain
reply helper, and the start-up that binds 127.0.0.1 on an ephemeral port,
prints "PORT <n>" once it listens and serves until it is stopped.

Standard library only. The servers import it from their own folder.
"""
import os
import ssl
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class QuietHandler(BaseHTTPRequestHandler):
    """A request handler that speaks HTTP/1.1 and writes no access log."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json", extra=None):
        """Answers with body (bytes or text) and its length; a client that has
        hung up ends the connection instead of raising."""
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for name, value in (extra or {}).items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def read_body(self):
        """The request body as the Content-Length header announces it."""
        length = self.headers.get("Content-Length")
        return self.rfile.read(int(length)) if length and length.isdigit() else b""


def serve(handler, setup=None, request_queue_size=None):
    """Serves handler on 127.0.0.1 and an ephemeral port until interrupted;
    over TLS when LOCALSERVER_TLS_CERT and LOCALSERVER_TLS_KEY name PEM files.
    setup(server) runs before the port is announced (to attach state)."""
    if request_queue_size:
        ThreadingHTTPServer.request_queue_size = request_queue_size
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    # HTTPS when the environment names a certificate and its key (PEM files).
    certificate = os.environ.get("LOCALSERVER_TLS_CERT")
    key = os.environ.get("LOCALSERVER_TLS_KEY")
    if certificate and key:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    if setup:
        setup(server)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0
