#!/usr/bin/env python3
"""A local HTTPS stand-in for the speech service, for tests and benchmarks.

Listens on 127.0.0.1 on a free port with the given certificate and answers
requests from a script of replies. It is driven over stdin/stdout with one
JSON object per line: the first line it prints is {"port": N}; every command
line it reads gets exactly one reply line. End of stdin stops it.

Commands:
  {"cmd": "script", "replies": [REPLY, ...]}   queue replies, in order
  {"cmd": "requests"}      every request so far: method, path, headers,
                           body_size and body_sha256; body_hex for the last
                           BODY_WINDOW requests only, so a long run holds no
                           more than a few bodies
  {"cmd": "stats"}         handshakes, failed_handshakes, requests, open_connections
  {"cmd": "close_idle"}    close the kept-alive connections that wait for a request
  {"cmd": "reset"}         forget the script, the requests and the counters

REPLY (every field optional):
  status       HTTP status, default 200
  headers      [[name, value], ...]
  body         text body (UTF-8); or body_hex for raw bytes; default {"text": ""}
  action       "respond" (default), "hang" (wait `seconds`, default 60, then
               close without answering) or "drop" (close without answering)
  close_after  answer, then close the connection without saying so

HEAD requests always get an empty 200 and do not use the script.
"""

import argparse
import collections
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_BODY = b'{"text": ""}'
BODY_WINDOW = 8


class State:
    def __init__(self):
        self.lock = threading.Lock()
        # Signalled whenever a connection finishes answering.
        self.settled = threading.Condition(self.lock)
        self.stopping = threading.Event()
        self.reset()

    def reset(self):
        self.busy = set()
        self.script = collections.deque()
        self.requests = []
        self.handshakes = 0
        self.failed_handshakes = 0
        self.idle = set()
        self.open = set()


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; with Nagle on, the body
    # would wait for the client's delayed ACK.
    disable_nagle_algorithm = True
    server_version = "StandIn/1"
    sys_version = ""

    def setup(self):
        raw = self.request
        raw.settimeout(120)
        try:
            self.request = self.server.tls.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            with STATE.lock:
                STATE.failed_handshakes += 1
            raw.close()
            raise
        with STATE.lock:
            STATE.handshakes += 1
            STATE.open.add(self)
            STATE.idle.add(self)
        super().setup()

    def finish(self):
        with STATE.lock:
            STATE.open.discard(self)
            STATE.idle.discard(self)
            STATE.busy.discard(self)
            STATE.settled.notify_all()
        try:
            super().finish()
        except OSError:
            pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.record(b"")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self.mark_idle()

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def record(self, body):
        with STATE.lock:
            STATE.idle.discard(self)
            STATE.busy.add(self)
            if len(STATE.requests) >= BODY_WINDOW:
                STATE.requests[-BODY_WINDOW].pop("body_hex", None)
            STATE.requests.append({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_size": len(body),
                "body_sha256": hashlib.sha256(body).hexdigest(),
                "body_hex": body.hex(),
            })

    def mark_idle(self):
        with STATE.lock:
            STATE.busy.discard(self)
            if not self.close_connection:
                STATE.idle.add(self)
            STATE.settled.notify_all()

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        with STATE.lock:
            reply = STATE.script.popleft() if STATE.script else {}
        action = reply.get("action", "respond")
        if action == "hang":
            STATE.stopping.wait(float(reply.get("seconds", 60)))
            self.close_connection = True
            return
        if action == "drop":
            self.close_connection = True
            return
        if "body_hex" in reply:
            payload = bytes.fromhex(reply["body_hex"])
        elif "body" in reply:
            payload = reply["body"].encode("utf-8")
        else:
            payload = DEFAULT_BODY
        self.send_response(int(reply.get("status", 200)))
        for name, value in reply.get("headers", []):
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()
        if reply.get("close_after"):
            self.close_connection = True
        self.mark_idle()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        pass


def close_idle():
    with STATE.lock:
        # A connection whose answer the client already holds may not have
        # marked itself idle yet; wait for it (a hanging answer stays busy).
        STATE.settled.wait_for(lambda: not STATE.busy, timeout=5)
        idle = list(STATE.idle)
        STATE.idle.clear()
    closed = 0
    for handler in idle:
        try:
            # shutdown() on a duplicate descriptor ends the shared connection
            # without racing the handler thread's own socket object.
            dup = socket.fromfd(handler.connection.fileno(), socket.AF_INET, socket.SOCK_STREAM)
            dup.shutdown(socket.SHUT_RDWR)
            dup.close()
            closed += 1
        except OSError:
            pass
    return closed


def command(line):
    request = json.loads(line)
    name = request.get("cmd")
    if name == "script":
        with STATE.lock:
            STATE.script.extend(request.get("replies", []))
        return {"ok": True}
    if name == "requests":
        with STATE.lock:
            return {"requests": list(STATE.requests)}
    if name == "stats":
        with STATE.lock:
            return {
                "handshakes": STATE.handshakes,
                "failed_handshakes": STATE.failed_handshakes,
                "requests": len(STATE.requests),
                "open_connections": len(STATE.open),
            }
    if name == "close_idle":
        return {"closed": close_idle()}
    if name == "reset":
        with STATE.lock:
            STATE.script.clear()
            STATE.requests.clear()
            STATE.handshakes = 0
            STATE.failed_handshakes = 0
        return {"ok": True}
    return {"error": "unknown command"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    server.tls = tls
    threading.Thread(target=server.serve_forever, daemon=True).start()

    out = sys.stdout
    out.write(json.dumps({"port": server.server_address[1]}) + "\n")
    out.flush()
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = command(line)
        except Exception as error:  # a bad command must not stop the stand-in
            reply = {"error": type(error).__name__}
        out.write(json.dumps(reply) + "\n")
        out.flush()
    STATE.stopping.set()
    server.shutdown()
    # Handler threads may still wait on a hanging reply; do not wait for them.
    os._exit(0)


if __name__ == "__main__":
    main()
