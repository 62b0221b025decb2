#!/usr/bin/python3
"""zantrel-probe serve --all --http on 8 simulated units against the faults a hostile LAN
finds at the network edge, on 127.0.0.1 (and other loopback addresses as other hosts):
- when every slot is taken, active clients keep theirs: a keep-alive scraper and a SCPI poller
  lose nothing while newcomers beyond the slots are refused (HTTP: 503 with Retry-After; SCPI:
  closed at once), and a burst of connects finds room in the listen queue;
- a body on a read-only path is refused without being held in memory;
- HTTP/1.0 is closed after its answer unless it asks for keep-alive;
- a head far over the limit gets its 431 before the close, not a reset;
- a client that reads its answers steadily is never cut off (HTTP and SCPI);
- a head must arrive whole within 10 s, however it trickles; a version we do not speak is
  505, a malformed or conflicting Content-Length 400.

Usage: network_faults_end_to_end.py ZANTREL_PROBE
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import check, end_all, finish, start  # noqa: E402

PROBE = sys.argv[1]
HTTP_SLOTS, SCPI_SLOTS = 64, 128
# Loopback addresses that stand for hosts of their own.
SCRAPER_HOST, CROWD_HOSTS, NEWCOMER_HOST = "127.0.0.2", ("127.0.0.3", "127.0.0.4"), "127.0.0.5"


class Server:
    def __init__(self, folder):
        units = os.path.join(folder, "units.sim")
        with open(units, "w") as out:
            for i in range(8):
                out.write("[unit]\nserial = FAULT%02d\nrate = 10\npower = -%d.5\n" % (i + 1, i))
        self.process = start([PROBE, "serve", "--all", "--listen", "127.0.0.1:0", "--http",
                              "127.0.0.1:0"],
                             env=dict(os.environ, ZANTREL_SIMULATE=units, ZANTREL_PORTS=""),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.scpi_port = int(self.process.stdout.readline().strip().rsplit(":", 1)[1])
        self.http_port = int(self.process.stdout.readline().strip().rsplit(":", 1)[1])

    def resident_kib(self, figure="VmRSS:"):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(figure):
                    return int(line.split()[1])
        return 0


def connect(port, host="127.0.0.1", timeout=5):
    client = socket.socket()
    client.settimeout(timeout)
    client.bind((host, 0))
    client.connect(("127.0.0.1", port))
    return client


def read_response(client, inbox):
    """(status, headers, body) of the next response on a keep-alive connection; inbox holds
    what was read beyond it."""
    while b"\r\n\r\n" not in inbox[0]:
        more = client.recv(65536)
        if not more:
            raise ConnectionError("closed")
        inbox[0] += more
    head, rest = inbox[0].split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, v in
               (line.split(":", 1) for line in lines[1:] if ":" in line)}
    size = int(headers.get("content-length", "0"))
    while len(rest) < size:
        more = client.recv(65536)
        if not more:
            raise ConnectionError("closed in the body")
        rest += more
    inbox[0] = rest[size:]
    return int(lines[0][9:12]), headers, rest[:size]


def exchange(port, data, seconds=5, read_while_sending=False):
    """Sends `data` on a connection of its own and reads until the server closes it or
    `seconds` pass: (status of the first answer or None, closed by the server, seconds taken).
    As most clients do, it reads once all is sent, unless told to read while sending."""
    began = time.monotonic()
    with connect(port, timeout=seconds) as client:
        received = bytearray()
        reader_done = threading.Event()

        def read():
            try:
                while time.monotonic() - began < seconds:
                    more = client.recv(65536)
                    if not more:
                        break
                    received.extend(more)
            except OSError:
                pass
            reader_done.set()

        reader = threading.Thread(target=read)
        if read_while_sending:
            reader.start()
        try:
            client.sendall(data)
        except OSError:
            pass  # closed before all of it arrived
        if not read_while_sending:
            reader.start()
        reader.join(seconds + 1)
        took = time.monotonic() - began
    status = int(received[9:12]) if received[:5] == b"HTTP/" else None
    return status, took < seconds, took


def case(what, function):
    """Runs one case; an exception is a failed check, not the end of the test."""
    try:
        function()
    except Exception as error:  # noqa: BLE001
        check(False, "%s: %s: %s" % (what, type(error).__name__, error))


# ---- 1: active clients keep their slots ---------------------------------------------------

def http_slots(server):
    port = server.http_port
    crowd = [connect(port, CROWD_HOSTS[i % 2]) for i in range(HTTP_SLOTS - 1)]
    scraper = connect(port, SCRAPER_HOST)
    inbox = [b""]
    asked = lost = 0
    refusals = []
    newcomers = []
    stop = threading.Event()

    def newcomer_burst():
        while not stop.is_set() and len(newcomers) < 1500:
            try:
                c = connect(port, NEWCOMER_HOST, timeout=3)
                c.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
                newcomers.append(c)
            except OSError:
                pass

    burst = threading.Thread(target=newcomer_burst)
    burst.start()
    until = time.monotonic() + 3
    while time.monotonic() < until:
        asked += 1
        try:
            scraper.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            if read_response(scraper, inbox)[0] != 200:
                lost += 1
        except OSError:
            lost += 1
            scraper.close()
            scraper, inbox = connect(port, SCRAPER_HOST), [b""]
        time.sleep(0.1)
    stop.set()
    burst.join()
    for c in newcomers[-20:]:
        try:
            refusals.append(read_response(c, [b""]))
        except OSError:
            refusals.append(None)
    check(lost == 0, "HTTP: with every slot taken a keep-alive scraper lost %d of %d requests"
          % (lost, asked))
    check(all(r and r[0] == 503 and "retry-after" in r[1] for r in refusals),
          "HTTP: newcomers beyond the slots get 503 with Retry-After: %r"
          % [r and (r[0], r[1].get("retry-after")) for r in refusals[:3]])
    for c in crowd + newcomers + [scraper]:
        c.close()


def scpi_slots(server):
    port = server.scpi_port
    crowd = [connect(port, CROWD_HOSTS[i % 2]) for i in range(SCPI_SLOTS - 1)]
    poller = connect(port, SCRAPER_HOST)
    answers = poller.makefile("rb")
    asked = lost = 0
    newcomers = []
    stop = threading.Event()

    def churn():
        while not stop.is_set() and len(newcomers) < 1500:
            try:
                newcomers.append(connect(port, NEWCOMER_HOST, timeout=3))
            except OSError:
                pass

    burst = threading.Thread(target=churn)
    burst.start()
    until = time.monotonic() + 3
    while time.monotonic() < until:
        asked += 1
        try:
            poller.sendall(b"*IDN?\n")
            if not answers.readline().startswith(b"Quenmark,"):
                raise ConnectionError("no answer")
        except OSError:
            lost += 1
            poller.close()
            poller = connect(port, SCRAPER_HOST)
            answers = poller.makefile("rb")
        time.sleep(0.1)
    stop.set()
    burst.join()
    closed = 0
    for c in newcomers[-20:]:
        try:
            c.settimeout(2)
            closed += c.recv(1) == b""
        except OSError:
            closed += 1
    check(lost == 0, "SCPI: with every slot taken a polling client lost %d of %d *IDN?"
          % (lost, asked))
    check(closed == min(20, len(newcomers)),
          "SCPI: newcomers beyond the slots are closed at once (%d of the last 20)" % closed)
    for c in crowd + newcomers + [poller]:
        c.close()


def connect_burst(server):
    """3,000 connects at once: each finds room in the listen queue (an overflow costs a
    retransmitted SYN, a second or more)."""
    sockets, waiting = [], {}
    began = time.monotonic()
    for _ in range(3000):
        s = socket.socket()
        s.setblocking(False)
        s.bind(("127.0.0.6", 0))
        try:
            s.connect(("127.0.0.1", server.http_port))
        except BlockingIOError:
            waiting[s.fileno()] = s
        sockets.append(s)
    poller = select.poll()
    for fd in waiting:
        poller.register(fd, select.POLLOUT)
    slow = 0
    while waiting and time.monotonic() - began < 0.9:
        for fd, _ in poller.poll(50):
            poller.unregister(fd)
            del waiting[fd]
    slow = len(waiting)
    for s in sockets:
        s.close()
    check(slow == 0, "a burst of 3000 connects: %d waited longer than 0.9 s" % slow)


# ---- 2: a body on a read-only path ---------------------------------------------------------

def big_body(server):
    resident = server.resident_kib("VmHWM:")
    size = 128 * 1024 * 1024
    head = b"PUT /api/units HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % size
    status, closed, took = exchange(server.http_port, head + b"\r\n" * (size // 2), 20, True)
    grown = server.resident_kib("VmHWM:") - resident
    check(status == 405 and grown < 16 * 1024,
          "a PUT with a 128 MB body of CR LF: %s, the most resident memory grew by %d KiB"
          % (status, grown))


# ---- 3, 4, 6: answers and closes -----------------------------------------------------------

def answered_cases(server):
    # (what, bytes, status, closed within the wait)
    cases = [
        ("HTTP/1.0 without keep-alive is closed after its answer",
         b"GET /metrics HTTP/1.0\r\n\r\n", 200, True),
        ("HTTP/9.9", b"GET /metrics HTTP/9.9\r\nHost: x\r\n\r\n", 505, True),
        ("no request line at all", b"GARBAGE\r\n\r\n", 400, True),
        ("a request line without a path", b"GET\r\nHost: x\r\n\r\n", 400, True),
        ("Content-Length: abc", b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
         400, True),
        ("Content-Length: -1", b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
         400, True),
        ("Content-Length: 1, 2", b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1, 2\r\n\r\n",
         400, True),
        ("two Content-Lengths that disagree",
         b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\nhello",
         400, True),
        ("Content-Length beside Transfer-Encoding",
         b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked"
         b"\r\n\r\n0\r\n\r\n", 400, True),
    ]
    for what, data, status, closes in cases:
        got, closed, took = exchange(server.http_port, data, 3)
        check(got == status and closed == closes,
              "%s: %s (want %s), %s after %.1f s" % (what, got, status,
                                                     "closed" if closed else "open", took))
    # HTTP/1.0 that asks for keep-alive keeps its connection.
    with connect(server.http_port) as client:
        inbox = [b""]
        statuses = []
        for _ in range(2):
            client.sendall(b"GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
            statuses.append(read_response(client, inbox)[0])
        check(statuses == [200, 200], "HTTP/1.0 with keep-alive: two answers on one connection")


def huge_head(server):
    head = b"GET /metrics HTTP/1.1\r\nX-Big: " + b"a" * (1024 * 1024) + b"\r\n\r\n"
    statuses = [exchange(server.http_port, head, 5)[0] for _ in range(10)]
    check(statuses == [431] * 10, "a 1 MB head, 10 tries: 431 before the close each: %r" % statuses)


def trickle(server):
    began = time.monotonic()
    closed_after = None
    with connect(server.http_port, "127.0.0.7", timeout=0.5) as client:
        for byte in (b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100):
            if time.monotonic() - began > 16:
                break
            try:
                client.sendall(bytes([byte]))
                if client.recv(4096) == b"":
                    closed_after = time.monotonic() - began
                    break
            except socket.timeout:
                continue
            except OSError:
                closed_after = time.monotonic() - began
                break
            closed_after = time.monotonic() - began  # an answer came: it is refused
            break
    check(closed_after is not None and 9 <= closed_after <= 12.5,
          "a head trickling at 2 bytes/s is refused after %s s (10 s for a whole head)"
          % (closed_after and round(closed_after, 1)))


# ---- 5: a client that reads steadily -------------------------------------------------------

def slow_reader_http(server):
    client = connect(server.http_port, timeout=10)
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
    client.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n" * 200)
    inbox, answered = [b""], 0
    try:
        while answered < 200:
            time.sleep(0.002)  # about 2 MB/s at most: slower than the server answers
            status = read_response_slowly(client, inbox)
            answered += status == 200
    except OSError:
        pass
    client.close()
    check(answered == 200, "200 pipelined GET /metrics read steadily: %d answered" % answered)


def read_response_slowly(client, inbox):
    while b"\r\n\r\n" not in inbox[0]:
        more = client.recv(4096)
        if not more:
            raise ConnectionError("closed")
        inbox[0] += more
        time.sleep(0.002)
    return read_response(client, inbox)[0]


def slow_reader_scpi(server):
    client = connect(server.scpi_port, timeout=10)
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
    count = 20000
    sender = threading.Thread(target=lambda: client.sendall(b"*IDN?\n" * count))
    sender.start()
    received = b""
    try:
        while received.count(b"\n") < count:
            more = client.recv(4096)
            if not more:
                break
            received += more
            time.sleep(0.002)  # about 2 MB/s
    except OSError:
        pass
    sender.join(5)
    client.close()
    answered = received.count(b"\n")
    check(answered == count, "%d pipelined *IDN? read steadily: %d answered" % (count, answered))


def main(folder):
    server = Server(folder)
    time.sleep(1)
    for what, function in [("HTTP slots", http_slots), ("SCPI slots", scpi_slots),
                           ("connect burst", connect_burst)]:
        case(what, lambda: function(server))
    # The trickle takes its 10 s beside the others.
    slow = threading.Thread(target=lambda: case("trickle", lambda: trickle(server)))
    slow.start()
    for what, function in [("answers", answered_cases),
                           ("1 MB head", huge_head), ("big body", big_body),
                           ("slow HTTP reader", slow_reader_http),
                           ("slow SCPI reader", slow_reader_scpi)]:
        case(what, lambda: function(server))
    slow.join()
    check(server.process.poll() is None, "the server is still running")
    return finish()


if __name__ == "__main__":
    work = tempfile.mkdtemp(prefix="zantrel-faults-")
    try:
        sys.exit(main(work))
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)
