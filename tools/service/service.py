#!/usr/bin/env python3
"""A stand-in of the maker's service on loopback, for tests and local runs.

It speaks the four calls the application makes (catalogue, latest version,
authorize, archive download), built from a folder of extension entries, and
can answer the faults a real service shows. It also serves the demo shop API
that the pull extension reads (demo/api/...). Standard library only.

Start:  python3 tools/service/service.py --extensions DIR [options]
The first line on standard output is "PORT <n>"; see README.md.
"""

import argparse
import base64
import gzip
import hmac
import html
import io
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zipfile
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API_KEYS = [
    "extension_id", "revision", "name", "version", "title", "short", "long",
    "about_url", "file_name", "features", "functions", "icon_color",
    "icon_base64", "setup_func", "setup_config",
]
# Keys of an entry file that describe how to serve it, not the entry itself.
LOCAL_KEYS = {"archive", "archive_files", "icon_file"}
FAULT_PREFIX = "_fault/"
# Placeholders in entry files: the stand-in's own base address (in the
# catalogue's texts) and the --files-dir folder (in archive_files paths).
SERVICE_URL = "{service_url}"
FILES_DIR = "{files_dir}"


class Entry:
    """One catalogue entry and how to make the archive served for it."""

    def __init__(self, api, make_archive):
        self.api = api
        self.make_archive = make_archive  # () -> bytes or None

    def archive(self):
        # Made only for a download: a listing never reads or zips libraries.
        return self.make_archive()


def version_key(text):
    parts = []
    for piece in str(text).split("."):
        digits = "".join(c for c in piece if c.isdigit())
        parts.append(int(digits) if digits else 0)
    return parts


def resolve_file(path, base, files_dir):
    """An entry's file: relative to the entry's folder, or to --files-dir when
    it starts with {files_dir}; None when that folder is not given."""
    if path.startswith(FILES_DIR):
        if not files_dir:
            return None
        return os.path.join(files_dir, path[len(FILES_DIR):].lstrip("/"))
    return os.path.join(base, path)


def zip_files(files, base, files_dir):
    """The files zipped (deflate); None when one of them is missing, so an
    entry whose library is not built yet is listed but has no archive."""
    paths = {name: resolve_file(path, base, files_dir) for name, path in files.items()}
    if any(p is None or not os.path.isfile(p) for p in paths.values()):
        return None
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, path in paths.items():
            zf.write(path, arcname=name)
    return buf.getvalue()


def read_bytes(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def with_service_url(value, service_url):
    """The value with every {service_url} in its texts replaced."""
    if isinstance(value, str):
        return value.replace(SERVICE_URL, service_url)
    if isinstance(value, list):
        return [with_service_url(v, service_url) for v in value]
    if isinstance(value, dict):
        return {k: with_service_url(v, service_url) for k, v in value.items()}
    return value


def load_entry(spec, base, stem, files_dir=None):
    """An entry from its description; missing catalogue keys get defaults."""
    name = spec.get("name", stem)
    defaults = {
        "extension_id": stem,
        "revision": 1,
        "name": name,
        "version": "1.0.0",
        "title": name,
        "short": "",
        "long": "",
        "about_url": "",
        "file_name": name,
        "features": [],
        "functions": {},
        "icon_color": "",
        "icon_base64": "",
        "setup_func": "",
        "setup_config": {},
    }
    api = {}
    for key in API_KEYS:
        api[key] = spec.get(key, defaults[key])
    for key, value in spec.items():
        if key not in api and key not in LOCAL_KEYS:
            api[key] = value  # extra keys pass through, as a real service may add some
    if "icon_file" in spec:
        path = os.path.join(base, spec["icon_file"])
        kind = os.path.splitext(path)[1].lstrip(".").lower() or "png"
        if kind == "svg":
            kind = "svg+xml"
        with open(path, "rb") as f:
            api["icon_base64"] = "data:image/%s;base64,%s" % (
                kind, base64.b64encode(f.read()).decode("ascii"))
    if "archive" in spec:
        path = os.path.join(base, spec["archive"])
        make_archive = lambda: read_bytes(path)
    elif "archive_files" in spec:
        files = dict(spec["archive_files"])
        make_archive = lambda: zip_files(files, base, files_dir)
    else:
        guess = os.path.join(base, "%s-%s.zip" % (api["file_name"], api["version"]))
        make_archive = lambda: read_bytes(guess)
    return Entry(api, make_archive)


def load_catalogue(folder, files_dir=None):
    """Entries of the folder, in file-name order: <x>.json or <x>/extension.json."""
    entries = []
    if not folder:
        return entries
    for item in sorted(os.listdir(folder)):
        path = os.path.join(folder, item)
        if os.path.isdir(path) and os.path.isfile(os.path.join(path, "extension.json")):
            with open(os.path.join(path, "extension.json"), encoding="utf-8") as f:
                entries.append(load_entry(json.load(f), path, item, files_dir))
        elif item.endswith(".json") and os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                entries.append(load_entry(json.load(f), folder, item[:-5], files_dir))
    return entries


# ---- the demo shop API ----
# A fixed, deterministic set of records: record i is the same in every run,
# so repeated pulls give the same rows and the same keys.

DEMO_STATUSES = ("paid", "shipped", "pending", "refunded")
DEMO_COUNTRIES = ("DE", "FR", "NL", "SE", "ES", "IT", "PL", "AT")
DEMO_EPOCH = 1704067200  # 2024-01-01T00:00:00Z


# Pages are written as text, record by record: a benchmark pulls a million
# of them, and building dictionaries for json.dumps would be the slow part.
ORDER_TEXT = ('{"order_id":"ord-%07d","customer_key":"cus-%05d","status":"%s",'
              '"amount":%d.%02d,"currency":"EUR","item_count":%d,"created_at":"%s"}')
CUSTOMER_TEXT = ('{"customer_key":"cus-%05d","name":"Customer %d",'
                 '"email":"customer%d@example.com","country":"%s","created_at":"%s"}')
_dates = {}


def iso_time(seconds):
    day, rest = divmod(seconds, 86400)
    date = _dates.get(day)
    if date is None:
        date = time.strftime("%Y-%m-%d", time.gmtime(day * 86400))
        _dates[day] = date
    hours, rest = divmod(rest, 3600)
    return "%sT%02d:%02d:%02dZ" % (date, hours, rest // 60, rest % 60)


def demo_customer(i):
    return CUSTOMER_TEXT % (i, i, i, DEMO_COUNTRIES[(i * 3) % len(DEMO_COUNTRIES)],
                            iso_time(DEMO_EPOCH - 86400 * i))


def demo_order(i, customers):
    cents = (i * 7919) % 50000 + 100
    return ORDER_TEXT % (i, (i * 7) % customers + 1, DEMO_STATUSES[i % len(DEMO_STATUSES)],
                         cents // 100, cents % 100, i % 5 + 1, iso_time(DEMO_EPOCH + 600 * i))


def demo_page(total, make, page, size):
    """Page `page` (1-based) of records 1..total, `size` records a page, as
    JSON text."""
    first = (page - 1) * size + 1
    last = min(total, page * size)
    records = ",".join(make(i) for i in range(first, last + 1))
    next_page = "%d" % (page + 1) if last < total else "null"
    return ('{"data":[%s],"next_page":%s}' % (records, next_page)).encode("utf-8")


def html_answer(status, title, paragraphs):
    body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>%s</title></head>" \
           "<body><h1>%s</h1>%s</body></html>" % (
               html.escape(title), html.escape(title),
               "".join("<p>%s</p>" % p for p in paragraphs))
    return status, {"Content-Type": "text/html; charset=utf-8"}, body.encode("utf-8")


class Service:
    def __init__(self, args):
        self.args = args
        self.catalogue_dir = args.extensions
        self.log_lock = threading.Lock()

    def catalogue(self):
        # Read afresh on every call, so tests may change the folder at any time.
        return load_catalogue(self.catalogue_dir, self.args.files_dir)

    def canned_answer(self, path):
        if not self.args.answers or not os.path.isfile(self.args.answers):
            return None
        try:
            with open(self.args.answers, encoding="utf-8") as f:
                answers = json.load(f)
        except (OSError, ValueError):
            return None
        return answers.get(path)

    def record(self, entry):
        if not self.args.request_log:
            return
        line = json.dumps(entry, separators=(",", ":")) + "\n"
        with self.log_lock:
            with open(self.args.request_log, "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()


def json_body(value):
    return json.dumps(value, separators=(",", ":")).encode("utf-8")


def inflating_gzip(payload, mib):
    """The payload followed by `mib` MiB of spaces, gzip-compressed: still the
    same JSON once decoded, about a thousandth of that on the wire. After a
    full flush a MiB of spaces always compresses to the same bytes, so it is
    compressed once and repeated."""
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    head = z.compress(payload) + z.flush(zlib.Z_FULL_FLUSH)
    spaces = b" " * (1 << 20)
    block = z.compress(spaces) + z.flush(zlib.Z_FULL_FLUSH)
    tail = z.flush()
    crc = zlib.crc32(payload)
    for _ in range(mib):
        crc = zlib.crc32(spaces, crc)
    size = (len(payload) + (mib << 20)) & 0xFFFFFFFF
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + head + block * mib + tail +
            struct.pack("<II", crc, size))


def error_answer(status, message):
    return status, {"Content-Type": "application/json"}, json_body({"message": message})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvelStandIn/1"
    service = None  # set by main()

    def log_message(self, fmt, *args):
        if self.service.args.verbose:
            sys.stderr.write("service: " + (fmt % args) + "\n")

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()

    def do_DELETE(self):
        self.handle_any()

    # ---- request parsing ----

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        target = self.path
        raw_path, _, query = target.partition("?")
        path = raw_path.lstrip("/")
        faults = []
        while path.startswith(FAULT_PREFIX):
            rest = path[len(FAULT_PREFIX):]
            mode, _, path = rest.partition("/")
            faults.extend(m for m in mode.split(",") if m)
        body = self.read_body()
        self.service.record({
            "method": self.command,
            "target": target,
            "path": path,
            "query": query,
            "faults": faults,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_base64": base64.b64encode(body).decode("ascii"),
        })
        status, headers, payload = self.answer(path, query, body)
        self.send(status, headers, payload, faults, path, query)

    # ---- the calls ----

    def answer(self, path, query, body):
        canned = self.service.canned_answer(path)
        if canned is not None:
            headers = dict(canned.get("headers", {}))
            if "json" in canned:
                payload = json_body(canned["json"])
                headers.setdefault("Content-Type", "application/json")
            elif "body_base64" in canned:
                payload = base64.b64decode(canned["body_base64"])
            else:
                payload = canned.get("body", "").encode("utf-8")
            return int(canned.get("status", 200)), headers, payload

        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        first = lambda key: params.get(key, [None])[0]
        if path.startswith("demo/api/"):
            return self.demo_api(path[len("demo/api/"):], first("page"))
        if path in ("demo", "demo/") and self.command == "GET":
            return html_answer(200, "Demo Shop API", [
                "Orders and customers of a made-up shop, for the pull extension.",
                "GET <code>demo/api/orders?page=N</code> and "
                "<code>demo/api/customers?page=N</code> with "
                "<code>Authorization: Bearer &lt;token&gt;</code>."])
        if path == "authorize" and self.command == "GET":
            # What the authorization page of the maker would issue.
            extension = first("extension_id") or ""
            return html_answer(200, "Authorize " + extension, [
                "Paste this token into the connection's token field:",
                "<code>%s</code>" % html.escape(self.service.args.demo_token)])
        if path == "_echo":
            return 200, {"Content-Type": "application/json"}, json_body({
                "method": self.command,
                "path": path,
                "query": query,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            })
        if path == "desktop/extensions" and self.command == "GET":
            if not first("client"):
                return error_answer(400, "Missing client version")
            scheme = "https" if self.service.args.tls_cert else "http"
            own = "%s://%s/" % (scheme, self.headers.get("Host", "127.0.0.1"))
            listing = [with_service_url(entry.api, own) for entry in self.service.catalogue()]
            return 200, {"Content-Type": "application/json"}, json_body(listing)
        if path == "desktop/latest" and self.command == "GET":
            client = first("client")
            if not client:
                return error_answer(400, "Missing client version")
            newest = self.service.args.latest_version
            action = "update" if version_key(client) < version_key(newest) else "latest"
            return 200, {"Content-Type": "application/json"}, json_body({
                "action": action,
                "version": newest,
                "visit_url": self.service.args.visit_url,
            })
        if path == "desktop/authorize" and self.command == "POST":
            try:
                request = json.loads(body.decode("utf-8"))
            except ValueError:
                return error_answer(400, "Request body is not JSON")
            if not isinstance(request, dict):
                return error_answer(400, "Request body is not an object")
            for key in ("client", "extension_id", "version", "theme_color"):
                if not isinstance(request.get(key), str):
                    return error_answer(400, "Missing " + key)
            known = {e.api["extension_id"] for e in self.service.catalogue()}
            if request["extension_id"] not in known:
                return error_answer(404, "Unknown extension " + request["extension_id"])
            host = self.headers.get("Host", "127.0.0.1")
            scheme = "https" if self.service.args.tls_cert else "http"
            link = "%s://%s/authorize?%s" % (scheme, host, urllib.parse.urlencode({
                "extension_id": request["extension_id"],
                "version": request["version"],
                "theme_color": request["theme_color"],
            }))
            return 200, {"Content-Type": "application/json"}, json_body({"authorize_url": link})
        if path == "desktop/download" and self.command == "GET":
            wanted = first("extension_id")
            version = first("version")
            if not wanted:
                return error_answer(400, "Missing extension_id")
            found = [e for e in self.service.catalogue() if e.api["extension_id"] == wanted and
                     (version is None or e.api["version"] == version)]
            found.sort(key=lambda e: e.api["revision"])
            archive = found[-1].archive() if found else None
            if archive is None:
                return error_answer(404, "No archive for " + wanted)
            return 200, {"Content-Type": "application/zip"}, archive
        return error_answer(404, "Not found: " + path)

    def demo_api(self, resource, page_text):
        args = self.service.args
        expected = ("Bearer " + args.demo_token).encode("utf-8")
        given = self.headers.get("Authorization", "").encode("utf-8", "replace")
        if not hmac.compare_digest(given, expected):
            status, headers, payload = error_answer(401, "Invalid API token")
            headers["WWW-Authenticate"] = "Bearer"
            return status, headers, payload
        if self.command != "GET":
            return error_answer(405, "Method not allowed")
        try:
            page = int(page_text) if page_text is not None else 1
        except ValueError:
            page = 0
        if page < 1:
            return error_answer(400, "Invalid page")
        if resource == "orders":
            customers = args.demo_customers
            body = demo_page(args.demo_orders, lambda i: demo_order(i, customers), page,
                             args.demo_page_size)
        elif resource == "customers":
            body = demo_page(args.demo_customers, demo_customer, page, args.demo_page_size)
        else:
            return error_answer(404, "Not found: demo/api/" + resource)
        return 200, {"Content-Type": "application/json"}, body

    # ---- sending, with the faults applied ----

    def send(self, status, headers, payload, faults, path, query):
        opts = {}
        for fault in faults:
            name, _, value = fault.partition(":")
            opts[name] = value
        try:
            if "slow-head" in opts:
                time.sleep(float(opts["slow-head"] or 5))
            if "redirect" in opts:
                status = 302
                headers = {"Content-Type": "application/json",
                           "Location": "/" + path + ("?" + query if query else "")}
                payload = json_body({"message": "Moved to /" + path})
            if "rate-limit" in opts:
                status = 429
                headers = {"Content-Type": "application/json", "Retry-After": "1"}
                payload = json_body({"message": "Too many requests"})
            if "html-error" in opts:
                status = 500
                headers = {"Content-Type": "text/html"}
                payload = b"<html><body><h1>500 Internal Server Error</h1></body></html>"
            if "status" in opts:
                status = int(opts["status"])
            if "body" in opts:
                payload = {
                    "empty": b"",
                    "text": b"plain words, not JSON",
                    "null": b"null",
                    "trailing": b'{"message":"x"} trailing',
                    "bad-utf8": b'{"message":"caf\xe9 \xff"}',
                }[opts["body"]]
            if "gzip" in opts:
                payload = gzip.compress(payload)
                headers = dict(headers)
                headers["Content-Encoding"] = "gzip"
            if "inflate" in opts:
                payload = inflating_gzip(payload, int(opts["inflate"] or 100))
                headers = dict(headers)
                headers["Content-Encoding"] = "gzip"

            self.send_response(status)
            for key, value in headers.items():
                self.send_header(key, value)
            if "chunked" in opts:
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                step = max(1, len(payload) // 3)
                for i in range(0, len(payload), step):
                    piece = payload[i:i + step]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
                return
            if "no-length" in opts or "length" in opts:
                # The end of the body is the end of the connection, whatever
                # length was announced.
                if "length" in opts:
                    self.send_header("Content-Length", opts["length"])
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(payload)
                self.wfile.flush()
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            half = len(payload) // 2
            if "close-mid-body" in opts:
                self.wfile.write(payload[:half])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if "stall-body" in opts:
                self.wfile.write(payload[:half])
                self.wfile.flush()
                time.sleep(float(opts["stall-body"] or 60))
                self.close_connection = True
                return
            if "steady" in opts:
                # The whole body spread evenly over S seconds, a tenth of a
                # second apart: a slow sender that never stops sending.
                seconds = float(opts["steady"] or 40)
                slices = max(1, int(seconds * 10))
                start = time.monotonic()
                for k in range(slices):
                    self.wfile.write(payload[len(payload) * k // slices:
                                             len(payload) * (k + 1) // slices])
                    self.wfile.flush()
                    time.sleep(max(0.0, start + seconds * (k + 1) / slices - time.monotonic()))
                return
            if "pieces" in opts:
                # The body in small pieces with pauses, so a reader sees
                # several chunks.
                step = max(1, int(opts["pieces"] or 1024))
                for i in range(0, len(payload), step):
                    self.wfile.write(payload[i:i + step])
                    self.wfile.flush()
                    time.sleep(0.01)
                return
            self.wfile.write(payload)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, tls_context):
        self.tls_context = tls_context
        super().__init__(address, handler)

    def get_request(self):
        sock, addr = super().get_request()
        # The head and the body go out in separate writes; without this the
        # body of every keep-alive answer waits for the client's delayed ACK.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.tls_context is not None:
            # The handshake runs in the request's thread, not the listener's.
            sock = self.tls_context.wrap_socket(sock, server_side=True,
                                                do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        # Refused handshakes and dropped connections are part of the tests.
        if Handler.service.args.verbose:
            super().handle_error(request, client_address)


class TlsHandler(Handler):
    def setup(self):
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.request.close()
            raise
        super().setup()


def positive_int(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be 1 or more")
    return value


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--extensions", help="folder of extension entries")
    parser.add_argument("--files-dir",
                        help="folder that {files_dir} in archive_files paths stands for")
    parser.add_argument("--demo-token", default="demo-token",
                        help="the token the demo API accepts")
    parser.add_argument("--demo-orders", type=positive_int, default=250)
    parser.add_argument("--demo-customers", type=positive_int, default=40)
    parser.add_argument("--demo-page-size", type=positive_int, default=100)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="also write the port to this file")
    parser.add_argument("--tls-cert", help="serve HTTPS with this certificate (PEM)")
    parser.add_argument("--tls-key", help="the certificate's private key (PEM)")
    parser.add_argument("--latest-version", default="0.2.4")
    parser.add_argument("--visit-url", default="https://quorvel.example/download")
    parser.add_argument("--request-log", help="append each request as a JSON line")
    parser.add_argument("--answers", help="JSON file of canned answers by path")
    parser.add_argument("--watch-stdin", action="store_true",
                        help="exit when standard input closes")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    context = None
    handler = Handler
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        handler = TlsHandler
    Handler.service = Service(args)
    server = Server((args.host, args.port), handler, context)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    if args.watch_stdin:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
