#!/usr/bin/python3
"""The unattended logger under Debian's logrotate, run by the test with a configuration and a
state file of its own, while zantrel-probe log writes 10 rows a second on simulated units:
- copytruncate: the emptied log goes on from its start, without a byte of zeros;
- mv with postrotate kill -HUP, as the package's example for the service has it (its path and
  its systemctl kill put to the test's log and logger): the logger opens its file again by
  name at once, and the next row is in the new file, under its header; the moved file ends
  with a whole row and no row is missing between the two;
- a SIGHUP with an hour to the next row: the new file has its header at once.

Usage: logrotate_end_to_end.py ZANTREL_PROBE LOGROTATE_EXAMPLE
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from end_to_end import check, run, wait_until
from log_support import SIMULATED, Program, csv_rows, read_log, utc_seconds

PROBE, EXAMPLE = sys.argv[1], sys.argv[2]
PERIOD = 0.1
HEADER = "time_utc,SIM0001_power_dbm,SIM0001_power_w"


def logrotate(folder, text):
    """Runs logrotate -f with the configuration `text`; its status and output."""
    configuration = os.path.join(folder, "logrotate.conf")
    with open(configuration, "w") as conf:
        conf.write(text)
    os.chmod(configuration, 0o644)
    result = subprocess.run(["logrotate", "-f", "-s", os.path.join(folder, "logrotate.state"),
                             configuration], capture_output=True, text=True, timeout=30)
    return result.returncode, (result.stdout + result.stderr).strip()


def rows_of(path):
    return csv_rows(read_log(path), HEADER) if os.path.exists(path) else None


def copytruncate(folder):
    log = os.path.join(folder, "readings.csv")
    logger = Program(PROBE, ["log", "--all", "--csv", "--every", str(PERIOD), log])
    check(wait_until(lambda: len(rows_of(log) or []) >= 15, 15), "the logger writes rows")
    status, said = logrotate(folder, "%s {\n    copytruncate\n    rotate 3\n}\n" % log)
    check(status == 0, "logrotate -f with copytruncate: %s" % (said or "done"))
    check(wait_until(lambda: os.path.getsize(log) > 300, 10), "the emptied log grows again")
    check(logger.stop() == 0, "the logger ends with status 0")
    with open(log, "rb") as emptied:
        text = emptied.read()
    check(b"\0" not in text, "no zero byte in the emptied log (%d bytes)" % len(text))
    lines = text.split(b"\r\n")
    check(lines[-1] == b"" and all(len(line.split(b",")) == 3 and line.startswith(b"20")
                                   for line in lines[:-1]),
          "it holds whole rows from its first byte on: %d" % (len(lines) - 1))
    copied = rows_of(log + ".1")
    check(copied is not None and len(copied) >= 15, "the copy logrotate made is the whole log")


def example_for(log, pid):
    """The package's example's block in force, for `log` and the logger `pid`."""
    with open(EXAMPLE) as example:
        text = example.read()
    block = re.search(r"^/var/log/\S+ \{\n.*?^\}\n", text, re.S | re.M).group(0)
    block = block.replace("/var/log/zantrel-serve-*/*.csv", log, 1)
    return re.sub(r"systemctl kill .*", "kill -HUP %d" % pid, block)


def moved_and_signalled(folder):
    log = os.path.join(folder, "readings.csv")
    logger = Program(PROBE, ["log", "--all", "--csv", "--every", str(PERIOD), log])
    check(wait_until(lambda: len(rows_of(log) or []) >= 15, 15), "the logger writes rows")
    status, said = logrotate(folder, example_for(log, logger.process.pid))
    check(status == 0, "logrotate -f with the package's example: %s" % (said or "done"))
    check(wait_until(lambda: len(rows_of(log) or []) >= 10, 10),
          "rows go into a new file under the name")
    check(logger.process.poll() is None, "SIGHUP leaves the logger running")
    check(logger.stop() == 0, "SIGTERM ends it with status 0")
    dated = glob.glob(log + "-*")
    moved, new = (rows_of(dated[0]) if len(dated) == 1 else None), rows_of(log)
    if not check(moved is not None and new is not None,
                 "the moved file %s (dated, its compression a day later) and the new one each "
                 "start with the header and end with a whole row" % dated):
        return
    gap = utc_seconds(new[0][0]) - utc_seconds(moved[-1][0])
    check(0 < gap < 2.5 * PERIOD,
          "the next row is the new file's first: %.3f s after the moved file's last" % gap)


def signalled_between_rows(folder):
    log = os.path.join(folder, "hourly.csv")
    logger = Program(PROBE, ["log", "--all", "--csv", "--every", "3600", log])
    check(wait_until(lambda: os.path.exists(log) and read_log(log) == HEADER + "\r\n", 15),
          "a log of a row an hour starts with its header")
    os.rename(log, log + ".1")
    logger.process.send_signal(1)  # SIGHUP
    check(wait_until(lambda: os.path.exists(log) and read_log(log) == HEADER + "\r\n", 5),
          "moved and signalled: the new file has its header at once, an hour before its row")
    check(logger.stop() == 0, "the logger ends with status 0")


def main():
    if shutil.which("logrotate") is None:
        check(False, "logrotate is installed (scripts/setup.sh names it)")
        return
    # logrotate refuses a log whose folder others may write to: the temporary folder is the
    # test's alone.
    folder = tempfile.mkdtemp(prefix="zantrel-logrotate-")
    try:
        for part in (copytruncate, moved_and_signalled, signalled_between_rows):
            part_folder = os.path.join(folder, part.__name__)
            os.mkdir(part_folder, 0o755)
            part(part_folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run(main)
