#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A web server for what nginx will not do on purpose: it serves the files of
# a folder like any server, until a file of the same name in the modes
# folder says what to do to that path instead:
#   trickle  the headers, then one byte of the body a second, never done
#   reset    the headers and half the body, then a TCP reset
#   endless  a chunked body with no length, on past 64 MiB
# Each answer closes its connection, so
# that every look meets the server as it is now.
#
# usage: urlserver.py PORT WWW MODES
import http.server
import os
import socket
import socketserver
import struct
import sys
import time
import urllib.parse

port, www, modes = int(sys.argv[1]), sys.argv[2], sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, format, *args):
        sys.stderr.write('%s %s\n' % (time.strftime('%H:%M:%S'), format % args))

    def do_GET(self):
        name = os.path.basename(urllib.parse.urlsplit(self.path).path)
        try:
            with open(os.path.join(www, name), 'rb') as f:
                body = f.read()
        except OSError:
            self.send_error(404)
            return
        try:
            with open(os.path.join(modes, name)) as f:
                mode = f.read().strip()
        except OSError:
            mode = ''
        try:
            if mode == 'trickle':
                self.head(len(body) + 3600)
                for byte in (body + b'\n' * 3600):
                    self.wfile.write(bytes([byte]))
                    self.wfile.flush()
                    time.sleep(1)
            elif mode == 'reset':
                self.head(len(body) * 2)
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                time.sleep(0.2)
                # SO_LINGER 0: close() sends a reset, not a goodbye.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
                self.connection.close()
            elif mode == 'endless':
                self.send_response(200)
                self.send_header('Content-Type', 'text/plain')
                self.send_header('Transfer-Encoding', 'chunked')
                self.send_header('Connection', 'close')
                self.end_headers()
                chunk = body * (1048576 // max(1, len(body)) + 1)
                for _ in range(80):
                    self.wfile.write(b'%x\r\n%s\r\n' % (len(chunk), chunk))
                self.wfile.write(b'0\r\n\r\n')
            else:
                self.head(len(body))
                self.wfile.write(body)
        except OSError:
            pass  # the looker gave up, as it should
        self.close_connection = True

    def head(self, length):
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(length))
        self.send_header('Connection', 'close')
        self.end_headers()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


Server(('127.0.0.1', port), Handler).serve_forever()
