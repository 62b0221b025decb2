"""What the LAN end-to-end tests share besides the checks and waits of every end-to-end test:
units played on pseudo-terminals and the server with its HTTP front end.
"""
import http.client
import os
import queue
import socket
import subprocess
import sys
import threading
import time

# What every end-to-end test shares; the LAN tests take it from here with the rest.
from end_to_end import check, end, end_all, failures, finish, start, wait_until  # noqa: F401


class Unit:
    """A unit played on a pseudo-terminal, reached through `link`, which ZANTREL_PORTS names
    and which is its serial number."""

    def __init__(self, player, link, power):
        self.player, self.link, self.power = player, link, power
        self.process = None
        self.plug()

    def plug(self):
        self.process = start([self.player, "--link", self.link, "--power", str(self.power)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        self.process.stdout.readline()  # the terminal's path: the unit is there

    def say(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def unplug(self):
        end(self.process)


class Server:
    """zantrel-probe serve with its HTTP front end, its standard error read as it comes."""

    def __init__(self, probe, ports, *options, environment=None):
        self.process = start(
            [probe, "serve", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0", *options],
            env=dict(environment or os.environ, ZANTREL_PORTS=":".join(ports), ZANTREL_SIMULATE=""),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.errors = queue.Queue()
        self.told = []
        threading.Thread(target=lambda: [self.errors.put(line) for line in self.process.stderr],
                         daemon=True).start()
        scpi = self.process.stdout.readline().strip()
        http = self.process.stdout.readline().strip()
        check(scpi.startswith("listening on 127.0.0.1:") and
              http.startswith("listening for HTTP on 127.0.0.1:"),
              "the server says %r and %r" % (scpi, http))
        self.scpi_port = int(scpi.rsplit(":", 1)[1]) if ":" in scpi else 0
        self.http_port = int(http.rsplit(":", 1)[1]) if ":" in http else 0

    def error_lines(self):
        """Every line on standard error so far."""
        while True:
            try:
                self.told.append(self.errors.get_nowait())
            except queue.Empty:
                return self.told

    def get(self, path, headers=None, seconds=5):
        """(status, content type, body) of a GET on a connection of its own."""
        connection = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=seconds)
        try:
            connection.request("GET", path, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheader("Content-Type"), response.read()
        finally:
            connection.close()

    def scpi(self, line, seconds=5):
        """One SCPI query on a connection of its own; the answer without its line end, or None."""
        try:
            with socket.create_connection(("127.0.0.1", self.scpi_port), timeout=seconds) as c:
                c.sendall(line.encode() + b"\n")
                return c.makefile("rb").readline().decode().rstrip("\n")
        except OSError:
            return None

    def resident_kib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        status = end(self.process)
        if not check(status == 0, "SIGTERM ends the server with status 0: %s" % status):
            time.sleep(0.5)  # the rest of what it said
            sys.stdout.write("".join(self.error_lines()[-200:]))


def free_port():
    """A port of 127.0.0.1 that no one listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
