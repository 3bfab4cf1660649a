#!/usr/bin/env python3
"""A loopback statistics collector for the demo: records every request.

Listens on 127.0.0.1 only, on a free port that the system picks, and writes
that port to PORT_FILE once it listens, so that nobody has to guess a free
port and race for it. Each request becomes one JSON line in RECORD_FILE
(the time it arrived in seconds since the epoch, method, path, headers in
their order, body as text) and is answered with 200. It also stands in for
the preferences service: a request below PREFS_PATH is answered with the
preference default overrides below, as JSON; anything else with "ok". Runs
until it is terminated.

    stats_collector.py PORT_FILE RECORD_FILE
"""

import http.server
import json
import os
import signal
import sys
import time

# Where the installer asks for the preference default overrides (the demo
# passes this collector's address + PREFS_PATH through
# "local-pref-default-overrides-server").
PREFS_PATH = "/api/prefs/"
# The answer, stored unread by the installer and copied into the
# installation: the bookmark bar that the branding's defaults hide is shown,
# and a home page is set.
PREF_DEFAULT_OVERRIDES = {
    "show_bookmark_bar": True,
    "homepage": "https://www.example.com/",
}


class Collector(http.server.BaseHTTPRequestHandler):
    # One request per connection: the installer sends one report and leaves.
    protocol_version = "HTTP/1.0"

    def record(self):
        arrived = time.time()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        entry = {
            "time": arrived,
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        }
        with open(self.server.record_file, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
        if self.path.startswith(PREFS_PATH):
            answer = json.dumps(PREF_DEFAULT_OVERRIDES, indent=2).encode()
            content_type = "application/json"
        else:
            answer = b"ok"
            content_type = "text/plain"
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_POST = record
    do_GET = record
    do_PUT = record

    def log_message(self, format, *args):
        # The record file says it all; nothing on the demo's terminal.
        pass


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    port_file, record_file = argv[1], argv[2]
    server = http.server.HTTPServer(("127.0.0.1", 0), Collector)
    server.record_file = record_file
    open(record_file, "w").close()
    # Written under another name and renamed: a reader never sees half a port.
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".tmp", port_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv)
