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


SKIP = 77


def run_in_namespaces(script, marker, longest, needs):
    """Runs `script` again inside network, mount and process namespaces of its own, with
    `marker` set in its environment; its status, or SKIP (77) where a tool in `needs` is
    missing or namespaces cannot be made. With the namespace's first process every process
    in it ends, and with unshare that one."""
    import os
    import shutil
    missing = [tool for tool in ["unshare", *needs] if shutil.which(tool) is None]
    if missing:
        print("skipped: not installed: %s" % " ".join(missing))
        return SKIP
    unshare = ["unshare", "--net", "--mount", "--pid", "--fork", "--mount-proc", "--kill-child"]
    if os.geteuid() != 0 or subprocess.run(unshare + ["true"], capture_output=True).returncode != 0:
        print("skipped: this user cannot make network and mount namespaces")
        return SKIP
    try:
        return subprocess.run(unshare + [sys.executable, os.path.abspath(script), *sys.argv[1:]],
                              env=dict(os.environ, **{marker: "1"}), timeout=longest).returncode
    except subprocess.TimeoutExpired:
        print("FAIL  the test did not end within %d s" % longest)
        return 1
