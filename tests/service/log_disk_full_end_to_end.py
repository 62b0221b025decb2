#!/usr/bin/python3
"""zantrel-probe serve --log on a disk that fills up and gets its space back: a small tmpfs
mounted in a mount namespace of the test's own (nothing is mounted on the machine). While the
disk is full the server answers SCPI clients as before and its metrics count the failed
writes; standard error says once that the log cannot be written and once that it is written
again; the file holds whole rows only, without a byte of zeros, and rows again after the space
is back.

Usage: log_disk_full_end_to_end.py ZANTREL_PROBE
Skips (status 77) where it cannot make a mount namespace (it needs root).
"""
import errno
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from end_to_end import check, end_all, run, wait_until
from log_support import Program, csv_rows, read_log

SKIP = 77
LONGEST = 120  # seconds for the whole test
PROBE = sys.argv[1]
INSIDE = "ZANTREL_DISK_FULL_NAMESPACE"
HEADER = "time_utc,power_dbm,power_w,temperature_c,battery"
STOPPED = "Error writing file"
RESUMED = "again;"


def enter_namespace():
    """Runs this script again inside a mount namespace of its own; its status, or SKIP."""
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        print("skipped: mounting a small file system in a mount namespace needs root, and this "
              "test runs as user %d" % os.geteuid(), flush=True)
        return SKIP
    if subprocess.run(unshare + ["true"], capture_output=True).returncode != 0:
        print("skipped: unshare --mount is refused here", flush=True)
        return SKIP
    try:
        return subprocess.run(unshare + [sys.executable, "-B", os.path.abspath(__file__),
                                         *sys.argv[1:]],
                              env=dict(os.environ, **{INSIDE: "1"}), timeout=LONGEST).returncode
    except subprocess.TimeoutExpired:
        print("FAIL  the test did not end within %d s" % LONGEST, flush=True)
        return 1


def ask(port, line):
    """One query on a connection of its own; the answer line, or None."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=3) as connection:
            connection.sendall(line)
            return connection.makefile("rb").readline()
    except OSError:
        return None


def write_errors(port):
    """zantrel_log_write_errors_total as /metrics gives it, or None."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=5) as answer:
            for line in answer.read().decode().splitlines():
                if line.startswith("zantrel_log_write_errors_total "):
                    return float(line.split()[1])
    except OSError:
        pass
    return None


def fill(path):
    """Writes zeros into `path` until the file system has no room left."""
    block = b"\0" * 4096
    with open(path, "wb", buffering=0) as filler:
        while True:
            try:
                filler.write(block)
            except OSError as error:
                if error.errno == errno.ENOSPC:
                    return
                raise


def rows_in(log):
    """The whole rows of the log so far."""
    if not os.path.exists(log):
        return []
    text = read_log(log)
    return csv_rows(text[:text.rfind("\r\n") + 2], HEADER) or []


def disk_full_and_back(folder):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder], check=True)
    log = os.path.join(folder, "readings.csv")
    server = Program(PROBE, ["serve", "--listen", "127.0.0.1:0", "--http", "0", "--log", log,
                             "--every", "0.1", "--csv"])
    listening = server.process.stdout.readline().strip()
    port = int(listening.rsplit(":", 1)[1]) if listening.startswith("listening on") else 0
    check(port > 0, "the server says " + repr(listening))
    http = server.process.stdout.readline().strip()
    http_port = int(http.rsplit(":", 1)[1]) if http.startswith("listening for HTTP") else 0
    check(wait_until(lambda: len(rows_in(log)) >= 5, 15), "the server logs rows")
    check(write_errors(http_port) == 0, "/metrics: zantrel_log_write_errors_total 0")

    filler = os.path.join(folder, "filler")
    fill(filler)
    # The log's last page may still take a few rows.
    check(server.wait_for_error(STOPPED, 20), "the full disk is told on standard error")
    answers = []
    for _ in range(10):
        answers.append(ask(port, b"*IDN?\n"))
        answers.append(ask(port, b"MEAS?\n"))
        time.sleep(0.1)
    check(all(a == b"Quenmark,Corvane Power Meter,SIM0001,1.05\n" for a in answers[0::2]) and
          all(a is not None and re.fullmatch(rb"-?\d+\.\d\d\n", a) for a in answers[1::2]),
          "the server answers *IDN? and MEAS? while its log cannot be written")
    during = len(rows_in(log))
    counted = write_errors(http_port)
    check(counted is not None and counted > 0 and wait_until(
              lambda: (write_errors(http_port) or 0) > counted, 2),
          "/metrics: zantrel_log_write_errors_total rises while the disk is full: %s" % counted)

    os.remove(filler)
    check(server.wait_for_error(RESUMED, 10), "the space back is told on standard error")
    check(wait_until(lambda: len(rows_in(log)) >= during + 5, 10), "rows are written again")
    check(ask(port, b"*IDN?\n") == b"Quenmark,Corvane Power Meter,SIM0001,1.05\n",
          "the server still answers")
    after = write_errors(http_port)
    time.sleep(0.5)
    check(after is not None and after >= counted and write_errors(http_port) == after,
          "and the count stays where it got to: %s" % after)
    check(server.stop() == 0, "SIGTERM ends the server with status 0")

    told = server.error_lines()
    stopped = [line for line in told if STOPPED in line]
    resumed = [line for line in told if RESUMED in line]
    check(len(stopped) == 1 and "No space left on device" in stopped[0] and log in stopped[0],
          "one line at the stop: %s" % stopped)
    check(len(resumed) == 1 and re.search(r"again; \d+ rows? could not be written", resumed[0]),
          "one line at the resume: %s" % resumed)
    text = read_log(log)
    rows = csv_rows(text, HEADER)
    check(rows is not None, "the log starts with its header, holds no zero byte and ends with a "
          "whole row (%d bytes)" % len(text))
    check(rows is not None and all(len(row) == 5 and re.fullmatch(r"[-0-9T:.Z]{24}", row[0])
                                   for row in rows),
          "every one of its %d rows is whole" % len(rows or []))


def main():
    folder = tempfile.mkdtemp(prefix="zantrel-disk-full-")
    try:
        disk_full_and_back(folder)
    finally:
        end_all()  # the server lets go of the file system
        subprocess.run(["umount", folder], capture_output=True)
        os.rmdir(folder)


if __name__ == "__main__":
    if os.environ.get(INSIDE) != "1":
        sys.exit(enter_namespace())
    run(main)
