#!/usr/bin/python3
"""zantrel-probe serve --http against what a LAN sends it: a unit whose serial number (its
port's path) holds <b>&"', which every format must escape and give back whole; oversized and
malformed requests; a hundred idle connections from another host; a page that never reads its
events and a client that asks and asks without reading, let go once it has taken nothing for
the idle limit. Through all of it the page, the metrics and the SCPI clients are served, and
the server's memory stays bounded.

Usage: hostile_clients.py ZANTREL_PROBE ZANTREL_UNIT_PLAYER
"""
import html
import json
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_support import Server, Unit, check, end_all, finish, wait_until  # noqa: E402

PROBE, PLAYER = sys.argv[1], sys.argv[2]
HOSTILE = '<b>&"\''
LXI = "{http://www.lxistandard.org/InstrumentIdentification/1.0}"


def label_values(exposition, metric):
    """The serial labels of a metric's samples, unescaped as a scraper reads them."""
    values = []
    for line in exposition.splitlines():
        if line.startswith(metric + "{"):
            escaped = re.search(r'serial="((?:[^"\\]|\\.)*)"', line).group(1)
            values.append(re.sub(r"\\(.)", lambda m: {"n": "\n"}.get(m.group(1), m.group(1)),
                                 escaped))
    return values


def escaped_everywhere(server, serial):
    status, kind, metrics = server.get("/metrics")
    text = metrics.decode()
    check(status == 200 and kind.startswith("text/plain; version=0.0.4"),
          "/metrics: %s %s" % (status, kind))
    check('serial="%s"' % serial.replace('"', '\\"') in text and
          label_values(text, "zantrel_power_dbm") == [serial],
          "the metrics' label holds the serial number escaped, and reads back whole")
    _, kind, units = server.get("/api/units")
    check(kind == "application/json" and json.loads(units)[0]["serial"] == serial,
          "the JSON's serial reads back whole")
    _, kind, identification = server.get("/lxi/identification")
    root = ElementTree.fromstring(identification)
    check(kind.startswith("text/xml") and root.tag == LXI + "LXIDevice" and
          root.find(LXI + "SerialNumber").text == serial and b"<b>" not in identification,
          "the LXI identification's SerialNumber is escaped and reads back whole")
    _, kind, page = server.get("/")
    page = page.decode()
    check(kind.startswith("text/html") and "<b>&" not in page and
          html.escape(serial, quote=False).replace('"', "&quot;") in page,
          "the page holds it escaped")
    with socket.create_connection(("127.0.0.1", server.http_port), timeout=5) as stream:
        stream.sendall(b"GET /events HTTP/1.1\r\n\r\n")
        received = b""
        while b"\n\n" not in received.split(b"\r\n\r\n", 1)[-1]:
            received += stream.recv(65536)
    event = received.split(b"data: ", 1)[1].split(b"\n", 1)[0]
    check(json.loads(event)["units"][0]["serial"] == serial, "so does the page's event stream")


def exchange(port, data):
    """Sends `data` on a connection of its own; the status of the answer and whether the
    server closed the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as client:
        try:
            client.sendall(data)
        except OSError:
            pass  # closed before all of it arrived
        received = b""
        try:
            while True:
                more = client.recv(65536)
                if not more:
                    break
                received += more
        except OSError:
            pass
    return (int(received[9:12]) if received.startswith(b"HTTP/1.1 ") else None), True


def served(server, what):
    """Whether the page, the metrics and a SCPI client are each answered within a second."""
    began = time.monotonic()
    page = server.get("/", seconds=1)[0] == 200
    metrics = server.get("/metrics", seconds=1)[0] == 200
    scpi = server.scpi("*IDN?", seconds=1) or ""
    took = time.monotonic() - began
    return check(page and metrics and scpi.startswith("Quenmark,") and took < 2.0,
                 "%s: the page, the metrics and *IDN? answered in %.3f s" % (what, took))


def main(folder):
    os.mkdir(os.path.join(folder, HOSTILE))
    serial = os.path.join(folder, HOSTILE, HOSTILE)
    Unit(PLAYER, serial, 12.3)
    server = Server(PROBE, [serial])
    check(wait_until(lambda: b"zantrel_power_dbm{" in server.get("/metrics")[2], 10),
          "the unit reads")
    escaped_everywhere(server, serial)
    resident = server.resident_kib()

    big = b"GET /metrics HTTP/1.1\r\nX-Big: " + b"a" * 9000 + b"\r\n\r\n"
    statuses = [exchange(server.http_port, big)[0] for _ in range(20)]
    check(statuses == [431] * 20, "20 requests with a head over 8 KiB: 431 each")
    malformed = [b"GET /a b HTTP/1.1\r\n\r\n", b"GET  HTTP/1.1\r\n\r\n", b"GET / FTP/1.1\r\n\r\n",
                 b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"]
    statuses = [exchange(server.http_port, request)[0] for request in malformed * 5]
    check(statuses == [400] * 20, "20 malformed requests: 400 each: %r" % statuses)
    served(server, "after them")

    # A hundred idle connections from another host (half the slots are the most it gets, the
    # rest are refused), a page that never reads its events, and a client that asks without
    # reading, all at once.
    idle = [socket.create_connection(("127.0.0.1", server.http_port), source_address=("127.0.0.3", 0))
            for _ in range(100)]
    deaf_page = socket.socket()
    deaf_page.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    deaf_page.connect(("127.0.0.1", server.http_port))
    deaf_page.sendall(b"GET /events HTTP/1.1\r\n\r\n")
    asker = socket.socket()
    asker.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    asker.connect(("127.0.0.1", server.http_port))
    asked = [0]

    def ask_without_reading():
        try:
            while True:
                asker.sendall(b"GET / HTTP/1.1\r\n\r\n" * 10)
                asked[0] += 10
        except OSError:
            pass  # let go by the server

    thread = threading.Thread(target=ask_without_reading)
    thread.start()
    for second in range(5):
        time.sleep(1)
        served(server, "%d s into it" % (second + 1))
    # It is not read while its answers wait: its sends block.
    check(thread.is_alive(), "the client that asks without reading is held after %d requests"
          % asked[0])
    # It is let go once it has taken nothing for the idle limit (30 s): its blocked send fails.
    thread.join(timeout=45)
    check(not thread.is_alive(),
          "the client that asked %d times without reading was let go" % asked[0])
    grown = server.resident_kib() - resident
    check(grown < 20 * 1024, "the server's resident memory grew by %d KiB" % grown)
    for connection in idle + [deaf_page, asker]:
        connection.close()
    served(server, "afterwards")
    server.stop()
    return finish()


if __name__ == "__main__":
    work = tempfile.mkdtemp(prefix="zantrel-hostile-")
    try:
        sys.exit(main(work))
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)
