#!/usr/bin/python3
"""zantrel-probe serve as a rack's everyday clients meet it, on a simulated unit: a shell pipe
into socat, test executives that hold their connections idle, and a log file on a full disk.

Usage: rack_clients.py ZANTREL_PROBE
"""
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import threading
import time

from end_to_end import check, run, start

PROBE = sys.argv[1]
MOST_CLIENTS = 128
READING = re.compile(rb"-?\d+\.\d\d\n")


def ask(port, line, seconds=5.0):
    """One query on a connection of its own; the answer line, or None."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=seconds) as connection:
            connection.sendall(line)
            return connection.makefile("rb").readline()
    except OSError:
        return None


class Server:
    """zantrel-probe serve on a simulated unit, with its standard error read as it comes."""

    def __init__(self, *options):
        self.process = start(
            [PROBE, "serve", "--listen", "127.0.0.1:0", *options],
            env=dict(os.environ, ZANTREL_PORTS="", ZANTREL_SIMULATE="1"),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.errors = queue.Queue()
        threading.Thread(target=lambda: [self.errors.put(line) for line in self.process.stderr],
                         daemon=True).start()
        listening = self.process.stdout.readline().strip()
        check(listening.startswith("listening on 127.0.0.1:"), "the server says " + repr(listening))
        self.port = int(listening.rsplit(":", 1)[1]) if ":" in listening else 0

    def error_lines(self, seconds, until):
        """The lines on standard error up to one holding `until`, for `seconds` at most."""
        lines, deadline = [], time.monotonic() + seconds
        while not lines or until not in lines[-1]:
            try:
                lines.append(self.errors.get(timeout=max(0.0, deadline - time.monotonic())))
            except queue.Empty:
                break
        return lines

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        check(status == 0, "SIGTERM ends the server with status 0: %s" % status)


def everyday_clients():
    server = Server()
    try:
        # A shell pipe: socat closes its write side once the pipe is empty.
        answers = [subprocess.run(["socat", "-", "TCP:127.0.0.1:%d" % server.port],
                                  input=b"MEAS?\n", capture_output=True, timeout=10).stdout
                   for _ in range(20)]
        check(all(READING.fullmatch(answer) for answer in answers),
              "printf 'MEAS?\\n' | socat: %d readings of 20" %
              sum(1 for answer in answers if READING.fullmatch(answer)))

        # Idle connections held open; a new client is answered at once.
        idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(40)]
        started = time.monotonic()
        answer = ask(server.port, b"*IDN?\n")
        took = time.monotonic() - started
        check(answer is not None and answer.startswith(b"Quenmark") and took < 1.0,
              "40 idle connections, a new client answered in %.3f s" % took)
        # The rest of the slots taken by two hosts of their own (one address holds at most
        # half), each connection answered, so the server has taken it in (one is refused while
        # a client of before still holds its slot, and tried again).
        for i in range(MOST_CLIENTS - len(idle)):
            for _ in range(20):
                connection = socket.create_connection(
                    ("127.0.0.1", server.port), source_address=("127.0.0.%d" % (2 + i % 2), 0))
                connection.sendall(b"*OPC?\n")
                if connection.makefile("rb").readline() == b"1\n":
                    idle.append(connection)
                    break
                connection.close()
                time.sleep(0.1)
        for connection in idle:
            connection.sendall(b"*OPC?\n")
            connection.makefile("rb").readline()
        answer = ask(server.port, b"*IDN?\n")
        check(not answer, "every one of the %d slots taken by clients idle for less than "
              "10 s, a new client is closed at once" % MOST_CLIENTS)
        told = server.error_lines(2.0, until="refused")
        check(len([line for line in told if "refused" in line]) == 1,
              "one line on standard error for the client refused: %r" % told)
        time.sleep(10)
        answer = ask(server.port, b"*IDN?\n")
        check(answer is not None and answer.startswith(b"Quenmark"),
              "once they have been idle for 10 s, a new client closes one and is answered")
        told = server.error_lines(2.0, until="to admit")
        check(len([line for line in told if "idle for" in line]) == 1,
              "one line on standard error for the client closed to make room: %r" % told)
        for connection in idle:
            connection.close()
    finally:
        server.stop()


def full_log_disk():
    server = Server("--log", "/dev/full", "--every", "0.1", "--csv")
    try:
        told = server.error_lines(10.0, until="Error writing file")
        check(any("Error writing file /dev/full" in line for line in told),
              "the failed log is told on standard error: %r" % told)
        time.sleep(0.5)
        check(server.process.poll() is None, "the server still runs after its log failed")
        check(ask(server.port, b"*IDN?\n") == b"Quenmark,Corvane Power Meter,SIM0001,1.05\n",
              "and answers *IDN?")
    finally:
        server.stop()


def main():
    everyday_clients()
    full_log_disk()


if __name__ == "__main__":
    run(main)
