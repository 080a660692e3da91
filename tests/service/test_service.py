"""velnor-serve over HTTP: every endpoint, every limit, malformed requests and
shutdown, against services started here on free loopback ports.

    VELNOR_BUILD_DIR=build/release /usr/bin/python3 -m pytest -q tests/service
"""

import http.client
import json
import os
import re
import select
import signal
import socket
import subprocess
import threading
import time
import urllib.parse

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, os.environ.get("VELNOR_BUILD_DIR", "build/release"))
SERVE = os.path.join(BUILD, "tools", "velnor-serve")
PARSE = os.path.join(BUILD, "tools", "velnor-parse")

FILM = "The.Silent.Harbor.2019.1080p.BluRay.x264.DTS-HD.MA.5.1-GROUP"
NAMES = [
    FILM,
    "Northern.Lights.S01-S03.COMPLETE.1080p.BluRay.x265.10bit.AAC.5.1-GROUP",
    "[SubsGroup] Hoshi no Kakera - 05 [1080p][ABCD1234].mkv",
    "[字幕组] 星之碎片 第05话 1080P 简繁内封.mp4",
]

# Every wait on the service is bounded; none measures anything.
GUARD = 60


class Service:
    def __init__(self, *args):
        self.proc = subprocess.Popen(
            [SERVE, "--listen", "127.0.0.1:0", "--threads", "2", *args],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + GUARD
        line = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stderr], [], [], 1)
            if ready:
                line = self.proc.stderr.readline()
                m = re.search(rb"listening on http://127\.0\.0\.1:(\d+)", line)
                if m:
                    self.port = int(m.group(1))
                    break
            if self.proc.poll() is not None:
                break
        else:
            self.proc.kill()
        if not hasattr(self, "port"):
            raise RuntimeError("velnor-serve did not start: %r" % line)
        # The rest of standard error is drained so the service never blocks on it.
        self.log = []
        threading.Thread(target=lambda: self.log.extend(self.proc.stderr), daemon=True).start()

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=GUARD)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            conn.close()

    def raw(self, data, shut=False, pause=None):
        """Sends bytes as they are; returns the status and body of the answer."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=GUARD) as s:
            s.sendall(data)
            if pause is not None:
                time.sleep(pause)
            if shut:
                s.shutdown(socket.SHUT_WR)
            return read_answer(s)

    def metric(self, name):
        _, _, body = self.request("GET", "/metrics")
        m = re.search(r"^%s (\d+(?:\.\d+)?)$" % re.escape(name), body.decode(), re.M)
        return float(m.group(1)) if m else 0.0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(GUARD)


def read_answer(s):
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        data += chunk
        head, sep, body = data.partition(b"\r\n\r\n")
        m = re.search(rb"content-length: *(\d+)", head, re.I)
        if sep and m and len(body) >= int(m.group(1)):
            break
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1]) if head.startswith(b"HTTP/1.1 ") else 0
    return status, body


def tool_lines(names, *args):
    out = subprocess.run([PARSE, *args, "--", *names], check=True, capture_output=True,
                         timeout=GUARD).stdout.decode()
    return out.splitlines()


def error_of(body):
    e = json.loads(body)["error"]
    assert isinstance(e["message"], str) and e["message"]
    return e["status"]


@pytest.fixture(scope="module")
def service():
    s = Service()
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def strict():
    s = Service("--max-body-bytes", "4096", "--max-names", "5", "--max-header-bytes", "1024",
                "--request-timeout", "1", "--keep-alive-timeout", "3")
    yield s
    assert s.stop() == 0


@pytest.mark.parametrize("query,tool_args", [
    ("", []),
    ("&all=1", ["--all"]),
    ("&fields=title,year,release_group", ["--fields", "title,year,release_group"]),
    ("&origins=1&analysis=1", ["--origins", "--analysis"]),
])
def test_get_answers_the_tools_record(service, query, tool_args):
    for name in (FILM, NAMES[3]):
        status, headers, body = service.request(
            "GET", "/v1/parse?name=" + urllib.parse.quote(name) + query)
        assert status == 200
        assert headers["Content-Type"] == "application/json"
        assert body.decode().splitlines() == tool_lines([name], *tool_args)


def test_post_answers_in_input_order_in_the_bodys_form(service):
    expected = tool_lines(NAMES, "--fields", "title,season,episode")
    status, headers, body = service.request(
        "POST", "/v1/parse?fields=title,season,episode", json.dumps(NAMES).encode(),
        {"Content-Type": "application/json"})
    assert status == 200 and headers["Content-Type"] == "application/json"
    assert json.loads(body) == [json.loads(line) for line in expected]

    lines = "\n".join(json.dumps(n) for n in NAMES) + "\n\n"
    status, headers, body = service.request("POST", "/v1/parse?fields=title,season,episode",
                                            lines.encode())
    assert status == 200 and headers["Content-Type"] == "application/x-ndjson"
    assert body.decode().splitlines() == expected

    status, _, body = service.request("POST", "/v1/parse", b"[]")
    assert status == 200 and json.loads(body) == []


def test_large_bodies_are_streamed_in_order(service):
    with open(os.path.join(ROOT, "bench", "names.txt"), encoding="utf-8") as f:
        names = [line.rstrip("\n") for line in f][:2500]
    status, headers, body = service.request("POST", "/v1/parse?fields=input,title",
                                            json.dumps(names).encode())
    assert status == 200
    assert headers.get("Transfer-Encoding") == "chunked"
    records = json.loads(body)
    assert [r["input"] for r in records] == [n.strip() for n in names]


def test_fields_health_and_metrics(service):
    status, _, body = service.request("GET", "/v1/fields")
    fields = {f["key"]: f for f in json.loads(body)}
    assert status == 200
    assert fields["title"]["type"] == "text"
    assert "movie" in fields["content_kind"]["labels"]
    assert set(fields) == set(json.loads(tool_lines([FILM], "--all")[0]))

    status, _, body = service.request("GET", "/healthz")
    assert status == 200 and json.loads(body)["status"] == "ok"

    parsed = service.metric("velnor_names_parsed_total")
    bad = service.metric('velnor_http_requests_total{code="400"}')
    fallbacks = service.metric('velnor_names_fallback_total{reason="too_long"}')
    service.request("POST", "/v1/parse", json.dumps(NAMES).encode())
    service.request("GET", "/v1/parse")
    # A name past the network's length is read without it: counted as such.
    service.request("POST", "/v1/parse", json.dumps(["Long Title " + "word " * 4000]).encode())
    assert service.metric("velnor_names_parsed_total") == parsed + len(NAMES) + 1
    assert service.metric('velnor_http_requests_total{code="400"}') == bad + 1
    assert service.metric('velnor_names_fallback_total{reason="too_long"}') == fallbacks + 1
    status, headers, body = service.request("GET", "/metrics")
    assert headers["Content-Type"].startswith("text/plain; version=0.0.4")
    text = body.decode()
    for series in ("velnor_http_request_duration_seconds_bucket{le=\"+Inf\"}",
                   "velnor_http_request_duration_seconds_count", "velnor_parse_errors_total",
                   "velnor_http_requests_in_flight"):
        assert series in text


def test_playground_page_is_self_contained(service):
    status, headers, body = service.request("GET", "/")
    assert status == 200 and headers["Content-Type"].startswith("text/html")
    assert "default-src 'none'" in headers["Content-Security-Policy"]
    page = body.decode()
    assert "<textarea" in page and 'id="parse"' in page
    assert not re.search(r"""(src|href)=["']?(https?:)?//""", page)


@pytest.mark.parametrize("method,path,body,status", [
    ("POST", "/v1/parse", b'["a", ', 400),                        # bad JSON
    ("POST", "/v1/parse", b'["ok", "\xff\xfe"]', 400),            # ill-formed UTF-8
    ("POST", "/v1/parse", b'"ok"\n"\xc3"\n', 400),                # ill-formed UTF-8, lines
    ("POST", "/v1/parse", b'["ok", 5]', 400),                     # not a string
    ("POST", "/v1/parse", b'"ok"\n{"name": "x"}\n', 400),         # not a string, lines
    ("POST", "/v1/parse", b'{"names": ["x"]}', 400),              # an object
    ("POST", "/v1/parse", b"  \n", 400),                          # no names
    ("GET", "/v1/parse?name=%FFabc", None, 400),                  # ill-formed UTF-8
    ("GET", "/v1/parse", None, 400),                              # no name
    ("GET", "/v1/parse?name=x&fields=title,nonsense", None, 400),
    ("GET", "/v1/parse?name=x&all=maybe", None, 400),
    ("GET", "/v1/parse?name=" + "x" * 9000, None, 414),        # target too long
    ("GET", "/v2/parse", None, 404),
    ("DELETE", "/v1/parse", None, 404),
])
def test_malformed_requests_get_a_json_error(service, method, path, body, status):
    got, headers, answer = service.request(method, path, body)
    assert got == status
    assert headers["Content-Type"] == "application/json"
    assert error_of(answer) == status
    assert service.request("GET", "/healthz")[0] == 200


def test_broken_requests_get_a_json_error(service):
    # Not HTTP at all; a body cut short by a client that gave up.
    assert service.raw(b"HELLO\r\n\r\n")[0] == 400
    status, body = service.raw(b"POST /v1/parse HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"
                               b'["abc"', shut=True)
    assert status == 400 and error_of(body) == 400
    status, body = service.raw(b"POST /v1/parse HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n")
    assert status == 400
    # One header line past cpp-httplib's own 8 KiB, within the service's limit.
    status, _, body = service.request("GET", "/healthz", headers={"X-Filler": "y" * 9000})
    assert (status, error_of(body)) == (431, 431)
    assert service.request("GET", "/healthz")[0] == 200


def test_limits(strict):
    # Body and names.
    status, _, body = strict.request("POST", "/v1/parse", b'["' + b"x" * 5000 + b'"]')
    assert (status, error_of(body)) == (413, 413)
    status, _, body = strict.request("POST", "/v1/parse", json.dumps(["a"] * 6).encode())
    assert (status, error_of(body)) == (413, 413)
    status, _, body = strict.request("POST", "/v1/parse", ('"a"\n' * 6).encode())
    assert status == 413
    assert strict.request("POST", "/v1/parse", json.dumps(["a"] * 5).encode())[0] == 200
    # A body sent in chunks past the limit.
    chunked = (b"POST /v1/parse HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
               b"".join(b"400\r\n" + b"x" * 1024 + b"\r\n" for _ in range(6)) + b"0\r\n\r\n")
    assert strict.raw(chunked)[0] == 413
    # Headers.
    status, _, body = strict.request("GET", "/healthz", headers={"X-Filler": "y" * 2000})
    assert (status, error_of(body)) == (431, 431)
    many = "".join("X-%d: y\r\n" % i for i in range(300)).encode()
    assert strict.raw(b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + many + b"\r\n")[0] == 431
    assert strict.request("GET", "/healthz")[0] == 200


def test_slow_clients_are_answered_408(strict):
    started = time.monotonic()
    # Headers that never end, and a body that never comes.
    status, body = strict.raw(b"GET /healthz HTTP/1.1\r\nHost: x\r\n")
    assert (status, error_of(body)) == (408, 408)
    status, body = strict.raw(b"POST /v1/parse HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n[")
    assert (status, error_of(body)) == (408, 408)

    # A client trickling its headers a byte at a time is cut off at the limit too.
    def trickle():
        with socket.create_connection(("127.0.0.1", strict.port), timeout=GUARD) as s:
            try:
                for b in b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"y" * 200:
                    s.send(bytes([b]))
                    time.sleep(0.05)
            except OSError:
                pass
            return read_answer(s)[0]
    assert trickle() == 408
    assert time.monotonic() - started < 20
    assert strict.request("GET", "/healthz")[0] == 200


def test_connections_past_the_limit_get_429():
    strict = Service("--max-concurrent", "3")
    held = [socket.create_connection(("127.0.0.1", strict.port), timeout=GUARD) for _ in range(3)]
    try:
        # Once the service has taken the three on threads of their own, a
        # fourth is refused.
        deadline = time.monotonic() + GUARD
        while True:
            status, _, body = strict.request("GET", "/healthz")
            if status != 200 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        assert (status, error_of(body)) == (429, 429)
    finally:
        for s in held:
            s.close()
    deadline = time.monotonic() + GUARD
    while strict.request("GET", "/healthz")[0] != 200:
        assert time.monotonic() < deadline
        time.sleep(0.1)
    assert strict.metric('velnor_http_requests_total{code="429"}') >= 1
    assert strict.stop() == 0


def test_sigterm_lets_running_requests_finish_and_exits_0():
    s = Service("--shutdown-timeout", "5")
    names = json.dumps(NAMES * 10).encode()
    with socket.create_connection(("127.0.0.1", s.port), timeout=GUARD) as running, \
            socket.create_connection(("127.0.0.1", s.port), timeout=GUARD) as idle:
        idle.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
        assert read_answer(idle)[0] == 200
        # A request under way when the signal comes: headers sent, body not yet.
        running.sendall(b"POST /v1/parse HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                        % len(names))
        # In flight: the one above and the metrics request that asks.
        deadline = time.monotonic() + GUARD
        while s.metric("velnor_http_requests_in_flight") < 2:
            assert time.monotonic() < deadline
            time.sleep(0.05)
        s.proc.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        running.sendall(names)
        status, body = read_answer(running)
        assert status == 200 and len(json.loads(body)) == len(NAMES) * 10
        assert s.proc.wait(GUARD) == 0
        # The idle connection was closed, and nothing listens any more.
        assert idle.recv(100) == b""
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", s.port), timeout=5).close()


def test_sigterm_cuts_requests_past_the_shutdown_bound():
    s = Service("--shutdown-timeout", "0.5", "--request-timeout", "60")
    with socket.create_connection(("127.0.0.1", s.port), timeout=GUARD) as stuck:
        stuck.sendall(b"POST /v1/parse HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n")
        deadline = time.monotonic() + GUARD
        while s.metric("velnor_http_requests_in_flight") < 2:
            assert time.monotonic() < deadline
            time.sleep(0.05)
        started = time.monotonic()
        s.proc.send_signal(signal.SIGTERM)
        assert s.proc.wait(GUARD) == 0
        assert time.monotonic() - started < 10
        # The stuck request was cut, not answered.
        assert read_answer(stuck)[0] == 0


def test_command_line_errors():
    for args, message in [(["--listen", "nowhere"], "--listen"),
                          (["--threads", "x"], "--threads"),
                          (["--model", "/nonexistent"], "model")]:
        r = subprocess.run([SERVE, *args], capture_output=True, timeout=GUARD)
        assert r.returncode in (1, 2) and message in r.stderr.decode()
    r = subprocess.run([SERVE, "--help"], capture_output=True, timeout=GUARD)
    assert r.returncode == 0 and b"--max-body-bytes" in r.stdout


def test_random_damage_to_requests_never_stops_the_service(strict):
    # Requests with bytes flipped, cut or inserted, seeded so that a failure
    # repeats: every one is answered or closed, and the service goes on.
    import random
    rng = random.Random(7)
    body = json.dumps(NAMES[:3], ensure_ascii=False).encode()
    seeds = [
        b"GET /v1/parse?name=A.Show.S01E02%20x&fields=title,year&all=1 HTTP/1.1\r\nHost: x\r\n\r\n",
        b"POST /v1/parse?origins=1 HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s"
        % (len(body), body),
        b"POST /v1/parse HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body),
    ]
    statuses = set()
    for _ in range(150):
        data = bytearray(rng.choice(seeds))
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(len(data))
            op = rng.random()
            if op < 0.5:
                data[i] = rng.randrange(256)
            elif op < 0.75:
                del data[i:i + rng.randint(1, 8)]
            else:
                data[i:i] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        status, _ = strict.raw(bytes(data), shut=True)
        statuses.add(status)
        assert status == 0 or 200 <= status < 500, (status, bytes(data))
    assert statuses - {0, 200}, statuses  # some damage was noticed
    assert strict.request("GET", "/healthz")[0] == 200
