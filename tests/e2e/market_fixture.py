"""A local quote and rate provider for the market data feed tests, on a
port of its own choosing (0), plain or TLS with a test CA made here."""

import os
import ssl
import subprocess
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures", "market")
HUGE_BYTES = 11 << 20


def make_test_ca(directory):
    """A CA and a certificate it signs for localhost and 127.0.0.1; returns
    (ca.pem, server.pem, server.key)."""
    ca_key, ca, key, csr, cert = (os.path.join(directory, n) for n in
                                  ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ext = os.path.join(directory, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Portfolio Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    return ca, cert, key


class Provider:
    """Serves the recorded files: /q/<symbol> answers a quote download
    (SAP.DE), a slow one (SLOW, held until `release` is set), a huge one
    (HUGE), a broken one (BROKEN), a redirect to itself (LOOP), one to
    plain http (DOWN) or 404;
    /rates.xml and /rates.csv the reference rates, /moved/rates.xml a
    redirect to the first. `requests` lists the paths and queries asked for."""

    def __init__(self, tls=False):
        self.requests = []
        self.slow_started = threading.Event()
        self.release = threading.Event()
        self.tls_dir = tempfile.mkdtemp(prefix="portfolio-ca-") if tls else None
        provider = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                provider.requests.append(self.path)
                path = urlsplit(self.path).path
                if path == "/q/SLOW":
                    provider.slow_started.set()
                    provider.release.wait(60)
                    return self.send(b"Date,Close\n2024-06-03,42.5\n")
                if path == "/q/HUGE":
                    return self.huge()
                if path in ("/q/LOOP", "/q/DOWN", "/moved/rates.xml"):
                    target = {"/q/LOOP": "/q/LOOP", "/q/DOWN": f"http://127.0.0.1:{provider.port}/q/SAP.DE",
                              "/moved/rates.xml": "/rates.xml"}[path]
                    self.send_response(302)
                    self.send_header("Location", target)
                    self.send_header("Content-Length", "0")
                    return self.end_headers()
                if path == "/q/BROKEN":
                    return self.send(b"<html><body>Service busy, try later</body></html>\n", "text/html")
                files = {"/q/SAP.DE": "SAP.DE.csv", "/rates.xml": "eurofxref-daily.xml",
                         "/rates.csv": "eurofxref-hist.csv"}
                if path not in files:
                    return self.send(b"not found\n", status=404)
                with open(os.path.join(FIXTURES, files[path]), "rb") as f:
                    self.send(f.read())

            def send(self, body, ctype="text/csv", status=200):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def huge(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/csv")
                self.send_header("Content-Length", str(HUGE_BYTES))
                self.end_headers()
                line = b"2024-06-03,1\n" * 5000
                try:
                    self.wfile.write(b"Date,Close\n")
                    sent = 11
                    while sent < HUGE_BYTES:
                        chunk = line[:HUGE_BYTES - sent]
                        self.wfile.write(chunk)
                        sent += len(chunk)
                except OSError:
                    pass  # the client stopped reading at its cap

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        if tls:
            self.ca, cert, key = make_test_ca(self.tls_dir)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def base(self):
        scheme, host = ("https", "localhost") if self.tls_dir else ("http", "127.0.0.1")
        return f"{scheme}://{host}:{self.port}"

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()
