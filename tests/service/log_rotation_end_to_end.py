#!/usr/bin/python3
"""zantrel-probe log with its files split, on simulated units:
- by size in the window's format: every file under its title and header, the rows numbered
  on across the files, each number once;
- by size, the units side by side with --compress: every closed file a gzip that zcat reads,
  the last one compressed when the logger starts again, the rows on the period's schedule;
- --keep: only the newest files of the log stay, files of other names are left alone;
- daily, across a UTC midnight that faketime brings near: the rows of each day in the day's
  file, which is named after its midnight.

Usage: log_rotation_end_to_end.py ZANTREL_PROBE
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
from log_support import (SIMULATED, Program, check_schedule, csv_rows, pattern_files, read_log,
                         utc_seconds)

PROBE = sys.argv[1]
PERIOD = 0.1
TITLE = "Corvane Power Meter II-Serial Number SIM0001\r\n"
WINDOW_HEADER = "#\tdBm\tWatt\tTemp(F/C)\tTime    \tDate\t\r\n"
BENCH_HEADER = "time_utc,SIM0001_power_dbm,SIM0001_power_w,SIM0002_power_dbm,SIM0002_power_w"
TWO_UNITS = dict(SIMULATED, ZANTREL_SIMULATE="2")


def by_size_in_the_windows_format(folder):
    logger = Program(PROBE, ["log", "--every", str(PERIOD), "--rotate", "1K",
                             os.path.join(folder, "readings.txt")])
    check(wait_until(lambda: len(pattern_files(folder, "readings", ".txt")) >= 3, 20),
          "log --rotate 1K: three files")
    check(logger.stop() == 0, "SIGTERM ends the logger with status 0")
    numbers = []
    files = pattern_files(folder, "readings", ".txt")
    for name in files:
        text = read_log(os.path.join(folder, name))
        if not check(text.startswith(TITLE + WINDOW_HEADER) and len(text) <= 1024,
                     "%s: the title and header at its top, %d bytes" % (name, len(text))):
            continue
        rows = text[len(TITLE + WINDOW_HEADER):].split("\r\n")
        check(rows[-1] == "", "%s ends with a whole row" % name)
        numbers += [int(row.split("\t")[0]) for row in rows[:-1]]
    check(numbers == list(range(len(numbers))) and len(numbers) > 20,
          "%d rows over %d files, numbered 0 on, each once" % (len(numbers), len(files)))


def bench_rows(folder, stem):
    """The rows of every file of a log of both units, and whether each file read whole."""
    rows, whole = [], True
    for name in pattern_files(folder, stem, ".csv"):
        text = read_log(os.path.join(folder, name))
        in_file = csv_rows(text, BENCH_HEADER) if text is not None else None
        whole = whole and in_file is not None
        rows += in_file or []
    return rows, whole


def by_size_compressed(folder):
    pattern = os.path.join(folder, "bench.csv")
    arguments = ["log", "--all", "--csv", "--every", str(PERIOD), "--rotate", "2K", "--compress",
                 pattern]
    logger = Program(PROBE, arguments, TWO_UNITS)
    closed = lambda: pattern_files(folder, "bench", ".csv")[:-1]
    check(wait_until(lambda: len(closed()) >= 3 and all(n.endswith(".gz") for n in closed()), 20),
          "log --all --rotate 2K --compress: each closed file compressed while the log goes on")
    check(logger.stop() == 0, "the logger ends with status 0")
    rows, whole = bench_rows(folder, "bench")
    check(whole, "every file, read by zcat where compressed, starts with the header and ends "
          "with a whole row")
    check(all(len(row) == 5 and row[1] and row[3] for row in rows),
          "every row has both units' power")
    check_schedule([utc_seconds(row[0]) for row in rows], PERIOD, "bench log at 0.1 s")
    times = [row[0] for row in rows]
    check(times == sorted(times) and len(set(times)) == len(times),
          "%d rows across the files, in order, none twice" % len(rows))

    # The file open when the logger ended is compressed when it logs again.
    last = pattern_files(folder, "bench", ".csv")[-1]
    check(not last.endswith(".gz"), "the file being written at the end is left whole: " + last)
    again = Program(PROBE, arguments, TWO_UNITS)
    check(wait_until(lambda: last + ".gz" in os.listdir(folder), 15),
          "started again, the logger compresses it: " + last + ".gz")
    check(again.stop() == 0, "and ends with status 0")
    rows_after, whole = bench_rows(folder, "bench")
    check(whole and rows_after[:len(rows)] == rows, "its rows the same, read through zcat")


def keep_newest(folder):
    other = os.path.join(folder, "kept-notes.csv")
    with open(other, "w") as notes:
        notes.write("not the log's\n")
    started = time.time()
    logger = Program(PROBE, ["log", "--all", "--csv", "--every", str(PERIOD), "--rotate", "1K",
                             "--keep", "2", os.path.join(folder, "kept.csv")], TWO_UNITS)
    # About 11 rows a file: a new file each second or so.
    time.sleep(5)
    check(logger.stop() == 0, "log --keep 2 ends with status 0")
    files = pattern_files(folder, "kept", ".csv")
    rows, whole = bench_rows(folder, "kept")
    check(len(files) == 2 and whole, "two files kept: %s" % files)
    check(rows and utc_seconds(rows[0][0]) > started + 2,
          "the newest ones: their first row %.1f s after the start" %
          ((utc_seconds(rows[0][0]) - started) if rows else -1))
    check(os.path.exists(other), "a file of another name is left alone")


def daily_across_midnight(folder):
    # Debian's faketime: its library is preloaded into the logger itself (the faketime
    # command would stand between the test and the logger's signals and status).
    libraries = glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1")
    if not check(libraries, "faketime is installed (scripts/setup.sh names it)"):
        return
    # The wall clock starts at 23:59:55 UTC; the monotonic clock, which the rows' schedule
    # keeps to, is left alone. A sanitizer's runtime need not come first before libfaketime.
    environment = dict(SIMULATED, LD_PRELOAD=libraries[0], FAKETIME="@2026-12-15 23:59:55",
                       FAKETIME_DONT_FAKE_MONOTONIC="1",
                       ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") +
                                     ":verify_asan_link_order=0").lstrip(":"))
    # AddressSanitizer's runtime calls the clock before libfaketime is ready, and may then hang
    # at the start: the day's files are shown by the plain build, the rule by the unit tests.
    try:
        preloaded = subprocess.run([PROBE, "log", "--help"], env=environment, timeout=10,
                                   capture_output=True).returncode == 0
    except subprocess.TimeoutExpired:
        preloaded = False
    with open(PROBE, "rb") as program:
        sanitized = b"__asan_init" in program.read()
    if not preloaded and sanitized:
        print("note  faketime cannot be preloaded into a sanitizer's build: the day's files are "
              "left to the plain build", flush=True)
        return
    check(preloaded, "zantrel-probe starts with faketime preloaded")
    logger = Program(PROBE, ["log", "--all", "--csv", "--every", str(PERIOD), "--rotate", "daily",
                             "--compress", os.path.join(folder, "day.csv")], environment)
    header = "time_utc,SIM0001_power_dbm,SIM0001_power_w"
    new_day = os.path.join(folder, "day-2026-12-16T000000Z.csv")
    check(wait_until(lambda: os.path.exists(new_day) and
                     len(read_log(new_day).split("\r\n")) > 10, 20),
          "at midnight UTC a new file, named after it")
    check(logger.stop() == 0, "the logger ends with status 0")
    files = pattern_files(folder, "day", ".csv")
    check(len(files) == 2 and re.match(r"day-2026-12-15T2359\d\dZ\.csv\.gz$", files[0]) and
          files[1] == "day-2026-12-16T000000Z.csv",
          "the day before's file, compressed, and the new day's: %s" % files)
    rows = []
    for name, day in zip(files, ("2026-12-15", "2026-12-16")):
        in_file = csv_rows(read_log(os.path.join(folder, name)) or "", header)
        check(in_file and all(row[0].startswith(day) for row in in_file),
              "%s: the header, then %d rows, all of %s" % (name, len(in_file or []), day))
        rows += in_file or []
    if rows:
        check_schedule([utc_seconds(row[0]) for row in rows], PERIOD, "rows across midnight")


def main():
    folder = tempfile.mkdtemp(prefix="zantrel-rotation-")
    try:
        for part in (by_size_in_the_windows_format, by_size_compressed, keep_newest,
                     daily_across_midnight):
            part_folder = os.path.join(folder, part.__name__)
            os.mkdir(part_folder)
            part(part_folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run(main)
