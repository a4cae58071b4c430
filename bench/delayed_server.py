#!/usr/bin/env python3
"""A web server of one folder on 127.0.0.1 that waits before every reply, as
a far server's round trip does: for bench/parallel's many small files.

    delayed_server.py PORT FOLDER SECONDS

Keep-alive, one thread per connection, whole files only (no ranges), an ETag
per file; ends on SIGTERM.
"""
import http.server
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."
    delay = 0.0

    def do_GET(self):
        time.sleep(self.delay)
        name = os.path.basename(self.path.split("?", 1)[0])
        path = os.path.join(self.folder, name)
        if not name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as source:
            body = source.read()
        info = os.stat(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", '"%x-%x"' % (int(info.st_mtime), info.st_size))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    port, folder, delay = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    Handler.folder = folder
    Handler.delay = delay
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
