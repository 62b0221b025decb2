#!/usr/bin/python3
"""What serve and log remember with --state, end to end: a coupler's offset and a block's
limits set over SCPI on one unit of two are in force after a restart from the first reading
on, in every answer (FETC2?, /metrics, /api/units) and in the log's first row, for the logger
as well as the server; *RST makes the defaults what is remembered. The second unit's identity
text and parameter block disagree: every front end names the one frequency the text gives.

Usage: state_end_to_end.py ZANTREL_PROBE
"""
import json
import os
import subprocess
import sys
import tempfile
import urllib.request

import pyvisa

from end_to_end import check, end, run, start, wait_until

PROBE = sys.argv[1]

UNITS = """
[unit]
serial = QM0001
power = steady -10
[unit]
serial = QM0002
power = steady -31.7
manufacturer = 18 3 2008 1.05 2
"""


def serve(folder, state, log):
    server = start([PROBE, "serve", "--all", "--listen", "127.0.0.1:0", "--http", "0",
                    "--state", state, "--log", log, "--every", "0.1", "--csv"],
                   env=dict(os.environ, ZANTREL_SIMULATE=os.path.join(folder, "units.ini"),
                            ZANTREL_PORTS=""),
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    scpi_port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
    http_port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
    meter = pyvisa.ResourceManager("@py").open_resource(
        "TCPIP::127.0.0.1::%d::SOCKET" % scpi_port, read_termination="\n",
        write_termination="\n", timeout=5000)
    return server, meter, http_port


def http(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=5) as answer:
        return answer.read().decode()


def metric(port, name, channel):
    for line in http(port, "/metrics").splitlines():
        if line.startswith('%s{channel="%d",' % (name, channel)):
            return float(line.rsplit(" ", 1)[1])
    return None


def unit_json(port, channel):
    return next(u for u in json.loads(http(port, "/api/units")) if u["channel"] == channel)


def log_column(path, column):
    """The values of a column of the CSV log, row by row (empty for a unit without a reading)."""
    with open(path, newline="") as log:
        lines = log.read().split("\r\n")
    header = lines[0].split(",")
    index = header.index(column)
    # A row being written as the file is read is left for the next look.
    return [row.split(",")[index] for row in lines[1:] if len(row.split(",")) == len(header)]


def main(folder):
    with open(os.path.join(folder, "units.ini"), "w") as units:
        units.write(UNITS)
    state = os.path.join(folder, "state")

    # First run: the coupler's offset and the limits, set over SCPI.
    server, meter, http_port = serve(folder, state, os.path.join(folder, "first.csv"))
    check(meter.query("*IDN?") == "Quenmark,Corvane Power Meter,QM0001,1.05",
          "*IDN? gives the firmware as a version number")
    check(meter.query("SENS2:FREQ?") == "310000000" and
          metric(http_port, "zantrel_frequency_hertz", 2) == 310e6 and
          unit_json(http_port, 2)["frequency_hz"] == 310e6,
          "one frequency for the unit whose identity text and block disagree, in every front end")
    check(unit_json(http_port, 2)["firmware"] == "1.05", "/api/units gives the firmware as 1.05")
    meter.write("SENS2:CORR:OFFS 14.2;OFFS:STAT ON")
    meter.write("CALC2:LIM:UPP -10;LOW -30;STAT ON")
    check(meter.query("MEAS2?") == "-17.50", "the offset is in force at once")
    check(meter.query("SYST:ERR?") == '0,"No error"', "without an error")
    check(end(server) == 0, "the server ends on SIGTERM")
    check(os.path.exists(os.path.join(state, "zantrel-functions.ini")), "the state is stored")

    # Started again: in force from the first reading on, in every front end.
    log = os.path.join(folder, "again.csv")
    server, meter, http_port = serve(folder, state, log)
    check(meter.query("MEAS2?") == "-17.50", "MEAS2? after the restart: -17.50")
    check(meter.query("CALC2:LIM:UPP?;LOW?;STAT?") == "-10.00;-30.00;1", "and the limits")
    check(metric(http_port, "zantrel_power_dbm", 2) == -17.5, "/metrics: -17.5")
    check(unit_json(http_port, 2).get("power_dbm") == -17.5, "/api/units: -17.5")
    check(metric(http_port, "zantrel_power_dbm", 1) == -10.0, "the other unit has no offset")
    check(wait_until(lambda: len(log_column(log, "QM0002_power_dbm")) >= 3, 5),
          "the log writes rows")
    powers = [p for p in log_column(log, "QM0002_power_dbm") if p]
    check(powers and all(abs(float(p) + 17.5) < 1e-9 for p in powers),
          "every row of the log, the first included: %s" % sorted(set(powers))[:3])
    check(end(server) == 0, "the server ends again")

    # The logger alone remembers the same way.
    log = os.path.join(folder, "logger.csv")
    logger = start([PROBE, "log", "--all", "--every", "0.1", "--csv", "--state", state, log],
                   env=dict(os.environ, ZANTREL_SIMULATE=os.path.join(folder, "units.ini"),
                            ZANTREL_PORTS=""),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_until(lambda: os.path.exists(log) and
                     len([p for p in log_column(log, "QM0002_power_dbm") if p]) >= 3, 10),
          "log --state writes rows")
    powers = [p for p in log_column(log, "QM0002_power_dbm") if p]
    check(powers and all(abs(float(p) + 17.5) < 1e-9 for p in powers),
          "log --state: the offset from the first row on")
    check(end(logger) == 0, "the logger ends on SIGTERM")

    # *RST: the defaults are what is remembered from then on.
    server, meter, http_port = serve(folder, state, os.path.join(folder, "reset.csv"))
    meter.write("*RST")
    check(meter.query("MEAS2?") == "-31.70", "*RST: the unit's own power")
    end(server)
    server, meter, http_port = serve(folder, state, os.path.join(folder, "after.csv"))
    check(meter.query("MEAS2?") == "-31.70" and meter.query("CALC2:LIM:STAT?") == "0",
          "and after a restart too")
    end(server)

    # A state folder that cannot be made is told, and nothing is served.
    blocked = os.path.join(folder, "file")
    open(blocked, "w").close()
    refused = subprocess.run([PROBE, "serve", "--listen", "127.0.0.1:0",
                              "--state", os.path.join(blocked, "state")],
                             env=dict(os.environ, ZANTREL_SIMULATE="1", ZANTREL_PORTS=""),
                             capture_output=True, text=True, timeout=20)
    check(refused.returncode == 1 and "state folder" in refused.stderr,
          "an unusable state folder ends serve with status 1: %r" % refused.stderr.strip())


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        run(main, folder)
