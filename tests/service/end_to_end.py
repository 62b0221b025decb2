"""What the end-to-end tests of the programs share: checks that report as they go, bounded
waits, and the programs a test starts, which are ended however the test ends."""
import subprocess
import sys
import time

failures = []
_started = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def wait_until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def start(arguments, **options):
    """A program started as subprocess.Popen starts it, ended by run() at the latest."""
    process = subprocess.Popen(arguments, **options)
    _started.append(process)
    return process


def run(main, *arguments):
    """Runs main(*arguments), ends every program still running, tells how many checks failed
    and ends the test with status 1 when any did (or main raised)."""
    status = 1
    try:
        main(*arguments)
        status = 1 if failures else 0
    finally:
        for process in _started:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        print("%d failed" % len(failures), flush=True)
    sys.exit(status)
