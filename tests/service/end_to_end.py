"""What the end-to-end tests of the programs share: checks that report as they go, bounded
waits, and the programs a test starts, which are ended however the test ends."""
import signal
import subprocess
import sys
import time

failures = []
_started = []


def check(condition, what):
    """Reports one check as it is made; the condition, for the caller to go on with."""
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def start(arguments, **options):
    """A program started as subprocess.Popen starts it, ended by run() at the latest."""
    process = subprocess.Popen(arguments, **options)
    _started.append(process)
    return process


def end(process, seconds=10):
    """Ends a program this test started: SIGTERM, then SIGKILL; its exit status."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def end_all():
    """Ends every program still running, the latest started first."""
    for process in reversed(_started):
        end(process, 5)


def finish():
    """Ends every program still running and tells how many checks failed; the test's status."""
    end_all()
    print("%d failed" % len(failures), flush=True)
    return 1 if failures else 0


def run(main, *arguments):
    """Runs main(*arguments), then finish(); ends the test with status 1 when a check failed
    (or main raised)."""
    status = 1
    try:
        main(*arguments)
        status = 0
    finally:
        status = finish() or status
    sys.exit(status)
