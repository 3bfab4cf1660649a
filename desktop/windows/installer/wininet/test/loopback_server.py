#!/usr/bin/env python3
"""A scripted HTTP/1.1 server on 127.0.0.1 for the downloader's tests.

The test process listens on a loopback control port and starts the server
with that port as its only argument; the server connects to it, and the
test sends one line of JSON over the connection, the script:

  {"routes": {"/path": [reply, ...], ...},
   "max_requests": 200, "time_limit": 120, "listen_later": false}

Each path (the request target without its query) plays its replies in
order; a reply with "times": n is played n times before the next one, and
the last reply repeats. A path without a route gets a 404. A reply is:

  status, reason      the status line's parts (200 "OK")
  status_line         a raw first line instead, sent as it is
  body                literal body text (Latin-1)
  body_size           a generated body of this many bytes: byte i is i % 251
  shift               makes byte i of the generated body (i + shift) % 251:
                      another version of the file, of the same size or not
  content_length      true (the default) sends the real length, false none
                      (the connection then closes after the body), a number
                      sends that number whatever the body is
  range               true answers "Range: bytes=N-" with 206 and the body
                      from N, unless the request's If-Range names neither
                      the reply's strong ETag nor its Last-Modified (from
                      its headers): the whole body then goes with 200
  range_total         the total that the 206's Content-Range names instead
                      of the body's size ("*" for an unknown one)
  if_range            false ignores If-Range (the default is true)
  drop_after          closes the connection after this many body bytes
  stall_after         sends the head and this many body bytes (0: the head
                      alone), then goes silent: the connection stays open,
                      with nothing more sent, until the client closes it or
                      the server ends
  reset_after         sends this many body bytes (at most the body), then
                      resets the connection (SO_LINGER with a zero time, then
                      close: an RST instead of the orderly end)
  silent              true reads the request and never answers: the
                      connection stays open until the client closes it or
                      the server ends
  chunk, pause_ms     sends the body in pieces of chunk bytes with a pause
                      after each, so the client must wait for data
  burst               sends this many body bytes at once before the pieces
                      of chunk bytes begin (a line that slows down)
  head_chunk, head_pause_ms
                      sends the status line and headers in pieces of
                      head_chunk bytes with a pause after each (a head that
                      dribbles)
  delay_ms            waits this long before the status line (a server
                      that never answers, as long as the client waits)
  hold                true waits before the status line (and before delay_ms)
                      until the test releases it: each "release" line on
                      the control connection lets one held reply go on,
                      one that waits or the next one that comes, so that
                      the test orders the reply after its own actions
  close               closes the connection after the reply
  headers             extra response headers
  times               see above

With "listen_later" the port is taken but not listened on, so that every
connection to it is refused, until the test sends a "listen" line over the
control connection.

Over the control connection the server sends "port N" once it has its port,
then, when each reply is done, one JSON line per request: method, target,
headers, body (in hexadecimal, so that every byte survives the JSON) and the
body bytes sent, and "end" as its last line. It ends when the test closes
the control connection (or shuts down its sending side), after max_requests
requests, or after time_limit seconds, whichever comes first.
"""

import json
import select
import socket
import struct
import sys
import threading
import time

PATTERN_PERIOD = 251
PATTERN = bytes(i % PATTERN_PERIOD for i in range(PATTERN_PERIOD * 256))


def generated(offset, size):
    """Bytes [offset, offset + size) of the generated body, in pieces."""
    while size > 0:
        start = offset % PATTERN_PERIOD
        piece = min(size, len(PATTERN) - start)
        yield memoryview(PATTERN)[start:start + piece]
        offset += piece
        size -= piece


class Server:
    def __init__(self, script, control):
        self.control = control
        self.routes = script.get("routes", {})
        self.max_requests = script.get("max_requests", 200)
        self.deadline = time.monotonic() + script.get("time_limit", 120)
        self.lock = threading.Lock()
        self.played = {}
        self.requests = 0
        self.stopping = threading.Event()
        self.releases = threading.Semaphore(0)
        self.connections = set()
        self.threads = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listening = threading.Event()
        if not script.get("listen_later"):
            self.listen()
        self.listener.settimeout(0.2)

    def listen(self):
        # A port that is bound and not listened on refuses connections.
        with self.lock:
            if self.listening.is_set() or self.stopping.is_set():
                return
            try:
                self.listener.listen(64)
            except OSError:
                # Closed by the server's end meanwhile.
                return
            self.listening.set()

    def reply_for(self, path):
        with self.lock:
            replies = self.routes.get(path)
            if not replies:
                return {"status": 404, "reason": "Not Found", "body": "none"}
            count = self.played.get(path, 0)
            self.played[path] = count + 1
            for reply in replies:
                times = reply.get("times", 1)
                if count < times:
                    return reply
                count -= times
            return replies[-1]

    def report(self, line):
        with self.lock:
            try:
                self.control.sendall((line + "\n").encode("utf-8"))
            except OSError:
                self.stopping.set()

    def record(self, entry):
        self.report(json.dumps(entry))

    def serve(self):
        while not self.stopping.is_set() and time.monotonic() < self.deadline:
            if not self.listening.wait(0.2):
                continue
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            connection.settimeout(max(1.0, self.deadline - time.monotonic()))
            with self.lock:
                self.connections.add(connection)
            thread = threading.Thread(target=self.handle, args=(connection,))
            thread.start()
            self.threads.append(thread)
        self.stop()

    def stop(self):
        self.stopping.set()
        try:
            self.listener.close()
        except OSError:
            pass
        with self.lock:
            for connection in self.connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def handle(self, connection):
        reader = connection.makefile("rb")
        try:
            while not self.stopping.is_set():
                if not self.handle_one(connection, reader):
                    break
        except OSError:
            pass
        finally:
            with self.lock:
                self.connections.discard(connection)
            try:
                reader.close()
                connection.close()
            except OSError:
                pass

    def handle_one(self, connection, reader):
        line = reader.readline(65536)
        if not line:
            return False
        parts = line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(parts) != 3:
            return False
        method, target, _ = parts
        headers = {}
        while True:
            header = reader.readline(65536).decode("latin-1").rstrip("\r\n")
            if not header:
                break
            name, _, value = header.partition(":")
            headers[name.strip()] = value.strip()
        lowered = {k.lower(): v for k, v in headers.items()}
        body = b""
        if "content-length" in lowered:
            body = reader.read(int(lowered["content-length"]))
        with self.lock:
            self.requests += 1
            last = self.requests >= self.max_requests
        reply = self.reply_for(target.split("?", 1)[0])
        sent, keep = self.send(connection, reply, lowered)
        self.record({"method": method, "target": target, "headers": headers,
                     "body_hex": body.hex(), "sent": sent})
        if last:
            self.stop()
            return False
        return keep

    def wait_for_close(self, connection):
        """Holds the connection open, answering nothing, until the client
        closes it or the server ends."""
        while not self.stopping.is_set():
            readable, _, _ = select.select([connection], [], [], 0.1)
            if not readable:
                continue
            try:
                if not connection.recv(65536):
                    return
            except OSError:
                return

    @staticmethod
    def if_range_holds(reply, request_headers):
        """Whether a range may be sent: the request has no If-Range, the
        reply ignores it, or it names the reply's version of the file."""
        asked = request_headers.get("if-range")
        if asked is None or not reply.get("if_range", True):
            return True
        headers = reply.get("headers", {})
        etag = headers.get("ETag", "")
        return (asked == etag and not etag.startswith("W/")) or \
            asked == headers.get("Last-Modified")

    def send(self, connection, reply, request_headers):
        if reply.get("silent"):
            self.wait_for_close(connection)
            return 0, False
        if reply.get("hold"):
            while not self.releases.acquire(timeout=0.1):
                if self.stopping.is_set():
                    return 0, False
        delay = reply.get("delay_ms", 0) / 1000.0
        if delay and self.stopping.wait(delay):
            return 0, False
        if "body_size" in reply:
            size = reply["body_size"]
            offset = 0
        else:
            text = reply.get("body", "").encode("latin-1")
            size = len(text)
            offset = 0
        status = reply.get("status", 200)
        reason = reply.get("reason", "OK")
        total = size
        head = []
        asked = request_headers.get("range", "")
        if reply.get("range") and asked.startswith("bytes=") and \
                asked.endswith("-") and self.if_range_holds(reply,
                                                            request_headers):
            offset = min(int(asked[6:-1]), total)
            size = total - offset
            status, reason = 206, "Partial Content"
            head.append("Content-Range: bytes %d-%d/%s" %
                        (offset, total - 1,
                         reply.get("range_total", str(total))))
        length = reply.get("content_length", True)
        keep = length is not False and not reply.get("close")
        if length is True:
            head.append("Content-Length: %d" % size)
        elif length is not False:
            head.append("Content-Length: %d" % length)
        if not keep:
            head.append("Connection: close")
        for name, value in reply.get("headers", {}).items():
            head.append("%s: %s" % (name, value))
        first = reply.get("status_line", "HTTP/1.1 %d %s" % (status, reason))
        head_bytes = ("\r\n".join([first] + head) +
                      "\r\n\r\n").encode("latin-1")
        head_chunk = reply.get("head_chunk", 0) or len(head_bytes)
        head_pause = reply.get("head_pause_ms", 0) / 1000.0
        try:
            for start in range(0, len(head_bytes), head_chunk):
                connection.sendall(head_bytes[start:start + head_chunk])
                if head_pause and self.stopping.wait(head_pause):
                    return 0, False
        except OSError:
            return 0, False

        limit = min(size, reply.get("drop_after", size),
                    reply.get("stall_after", size),
                    reply.get("reset_after", size))
        chunk = reply.get("chunk", 0)
        pause = reply.get("pause_ms", 0) / 1000.0
        burst = reply.get("burst", 0)
        sent = 0
        if "body_size" in reply:
            pieces = generated(offset + reply.get("shift", 0), limit)
        else:
            pieces = [memoryview(text)[offset:offset + limit]]
        try:
            for piece in pieces:
                while len(piece):
                    bursting = sent < burst
                    if bursting:
                        part = piece[:burst - sent]
                    else:
                        part = piece[:chunk] if chunk else piece
                    connection.sendall(part)
                    sent += len(part)
                    piece = piece[len(part):]
                    if pause and not bursting:
                        time.sleep(pause)
        except OSError:
            # The client went away, or the server is stopping.
            return sent, False
        if "stall_after" in reply:
            self.wait_for_close(connection)
            return sent, False
        if "reset_after" in reply:
            # The close that follows the record sends an RST.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                  struct.pack("ii", 1, 0))
            return sent, False
        if limit < size:
            return sent, False
        return sent, keep


def main():
    control = socket.create_connection(("127.0.0.1", int(sys.argv[1])),
                                       timeout=30)
    control.settimeout(None)
    control_reader = control.makefile("rb")
    script = json.loads(control_reader.readline().decode("utf-8") or "{}")
    server = Server(script, control)
    server.report("port %d" % server.listener.getsockname()[1])

    def watch_control():
        # "release" lets a held reply go on, "listen" opens a port taken
        # with "listen_later"; the test's end of the control connection
        # closing ends the server.
        try:
            for line in control_reader:
                if line.strip() == b"release":
                    server.releases.release()
                elif line.strip() == b"listen":
                    server.listen()
        except OSError:
            pass
        server.stop()

    threading.Thread(target=watch_control, daemon=True).start()
    server.serve()
    for thread in server.threads:
        thread.join(timeout=max(0.0, server.deadline - time.monotonic()))
    server.report("end")
    control.close()


if __name__ == "__main__":
    main()
