"""What the tests of the unattended logger's files share: the logger with its standard error
read as it comes, the files of a rotating log in the order they started (compressed ones read
by zcat), and the rows of a comma-separated log with their times."""
import calendar
import os
import queue
import re
import signal
import subprocess
import threading
import time

from end_to_end import check, start

SIMULATED = dict(os.environ, ZANTREL_PORTS="", ZANTREL_SIMULATE="1", TZ="UTC")
STAMP = r"\d{4}-\d\d-\d\dT\d{6}Z"


class Program:
    """zantrel-probe (log or serve) with its standard output and error read as they come."""

    def __init__(self, probe, arguments, environment=SIMULATED):
        self.process = start([probe, *arguments], env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.errors = queue.Queue()
        self.told = []
        threading.Thread(target=lambda: [self.errors.put(line) for line in self.process.stderr],
                         daemon=True).start()

    def error_lines(self):
        """Every line on standard error so far."""
        while True:
            try:
                self.told.append(self.errors.get_nowait().rstrip("\n"))
            except queue.Empty:
                return self.told

    def wait_for_error(self, text, seconds):
        """Whether a line holding `text` comes on standard error within `seconds`."""
        deadline = time.monotonic() + seconds
        while not any(text in line for line in self.error_lines()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                return any(text in line for line in self.error_lines())
            time.sleep(0.05)
        return True

    def stop(self, signal_number=signal.SIGTERM):
        """Signals the program once and waits for it (it is killed after 15 s); its status."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        try:
            return self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def pattern_files(folder, stem, extension):
    """The files of a rotating log in the order they started: (name, start stamp, sequence)."""
    shape = re.compile(re.escape(stem) + "-(" + STAMP + r")(?:-(\d+))?" + re.escape(extension) +
                       r"(\.gz)?$")
    files = []
    for name in os.listdir(folder):
        match = shape.match(name)
        if match:
            files.append((match.group(1), int(match.group(2) or 1), name))
    return [name for _, _, name in sorted(files)]


def read_log(path):
    """A log file's text; a compressed one as zcat gives it (None when zcat refuses it)."""
    if path.endswith(".gz"):
        result = subprocess.run(["zcat", path], capture_output=True, timeout=30)
        return result.stdout.decode("latin-1") if result.returncode == 0 else None
    with open(path, "rb") as log:
        return log.read().decode("latin-1")


def csv_rows(text, header):
    """The rows of a comma-separated log under `header` as field lists; None when the text does
    not start with the header, holds a NUL or ends within a row."""
    if not text.startswith(header + "\r\n") or "\0" in text or not text.endswith("\r\n"):
        return None
    return [line.split(",") for line in text[len(header) + 2:].split("\r\n")[:-1]]


def utc_seconds(stamp):
    """2026-12-16T00:00:00.125Z as seconds since the epoch."""
    whole = calendar.timegm(time.strptime(stamp[:19], "%Y-%m-%dT%H:%M:%S"))
    return whole + int(stamp[20:23]) / 1000.0


def check_schedule(times, period, what):
    """The rows' times keep to the period's schedule: the schedule's origin is where the rows
    on time put it (none is early), most rows are on time, a late one (a stalled machine) by
    no more than the second that is caught up, and there are as many rows as periods from
    the first row to the last, give or take one. Rows that each waited a period after the
    previous write would drift off the schedule, a row lost or written twice would shift the
    rows after it by a period."""
    offsets = [t - k * period for k, t in enumerate(times)]
    origin = min(offsets)
    late = sorted(offset - origin for offset in offsets)
    median = late[len(late) // 2]
    periods = int((times[-1] - origin) / period + 0.02) - int((times[0] - origin) / period) + 1
    check(abs(len(times) - periods) <= 1,
          "%s: %d rows for %d periods from the first row to the last" % (what, len(times), periods))
    check(median < 0.25 * period and late[-1] < 1.05,
          "%s: on the schedule, the median row %.3f s late, the latest %.3f s" %
          (what, median, late[-1]))
