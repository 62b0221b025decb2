#!/usr/bin/python3
"""The measurement functions end to end: zantrel-probe serve --all with its own CSV log, on a
unit played on a pseudo-terminal at a fixed power and one that alternates between two powers,
driven by PyVISA. Offsets change every output by exactly their amount, the table gives its
interpolated offset, the average of alternating readings is their mean in W, relative
readings, hold and limits follow the readings, and bad tables are refused with nothing taken.

Usage: functions_end_to_end.py ZANTREL_PROBE ZANTREL_UNIT_PLAYER
"""
import calendar
import math
import os
import subprocess
import sys
import tempfile
import time

import pyvisa

from end_to_end import check, run, start

PROBE, PLAYER = sys.argv[1], sys.argv[2]


def play(link, power):
    """A unit on a pseudo-terminal, at a power as the player takes it; its stdin changes it."""
    unit = start([PLAYER, "--link", link, "--power", power], stdin=subprocess.PIPE,
                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    unit.stdout.readline()
    return unit


def set_power(unit, dbm):
    unit.stdin.write("power %s\n" % dbm)
    unit.stdin.flush()


def log_powers(path, since):
    """The powers of the log's rows stamped after `since` (seconds since the epoch)."""
    powers = []
    with open(path, newline="") as log:
        for row in log.read().split("\r\n")[1:-1]:
            stamp = calendar.timegm(time.strptime(row[:19], "%Y-%m-%dT%H:%M:%S"))
            if stamp + float(row[19:23]) > since:
                powers.append(float(row.split(",")[1]))
    return powers


def main(folder):
    steady_link, alternating_link = os.path.join(folder, "steady"), os.path.join(folder, "alt")
    steady = play(steady_link, "12.3")
    play(alternating_link, "alternate 15 5")  # 10 and 20 dBm by turns
    log = os.path.join(folder, "log.csv")
    server = start([PROBE, "serve", "--all", "--listen", "127.0.0.1:0", "--log", log,
                    "--every", "0.1", "--csv"],
                   env=dict(os.environ, ZANTREL_PORTS=steady_link + ":" + alternating_link,
                            ZANTREL_SIMULATE=""),
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
    meter = pyvisa.ResourceManager("@py").open_resource(
        "TCPIP::127.0.0.1::%d::SOCKET" % port, read_termination="\n", write_termination="\n",
        timeout=5000)
    errors = lambda: meter.query("SYST:ERR?")

    check(meter.query("MEAS?") == "12.30", "the unit's own power without functions")

    # A fixed offset changes every output by exactly its amount: MEAS?, FETC? in dBm and W,
    # and the server's log.
    for offset, shown in ((10, "22.30"), (-10, "2.30")):
        meter.write("CORR:OFFS %d;OFFS:STAT ON" % offset)
        changed = time.time() + 0.3
        check(meter.query("MEAS?") == shown, "offset %+d dB: MEAS? %s" % (offset, shown))
        time.sleep(0.6)
        check(meter.query("FETC?") == shown, "and FETC? %s" % shown)
        meter.write("UNIT:POW W")
        check(meter.query("FETC?") == "%.6E" % (10 ** ((12.3 + offset) / 10) / 1000), "and in W")
        meter.write("UNIT:POW DBM")
        powers = log_powers(log, changed)
        check(powers and all(abs(p - (12.3 + offset)) < 1e-9 for p in powers),
              "and every row of the log since: %s" % sorted(set(powers)))

    # A table around the unit's 910 MHz: 2 dB halfway between 900 and 920 MHz.
    meter.write("CORR:OFFS:STAT OFF;:CORR:FDOT:TABL 900,1,920,3;STAT ON")
    check(meter.query("CORR:FDOT:OFFS?;:MEAS?") == "2.00;14.30", "the table's offset at 910 MHz")
    # Bad tables are refused with nothing taken.
    for table in ("900,1,800,2", "900,1,920", "900,one"):
        meter.write("CORR:FDOT:TABL " + table)
        check(errors() == '-224,"Illegal parameter value"', "FDOT:TABL %s refused" % table)
    check(meter.query("CORR:FDOT:TABL?;:MEAS?") == "900,1,920,3;14.30", "the table in force stays")
    meter.write("CORR:FDOT:STAT OFF")

    # The average of alternating 10 and 20 dBm readings: the mean of 10 and 100 mW.
    meter.write("SENS2:AVER:COUN 2")
    time.sleep(0.5)  # the average starts again with the new count: two readings in
    mean = "%.2f" % (10 * math.log10((10 + 100) / 2))
    averaged = [meter.query("MEAS2?") for _ in range(3)]
    check(averaged == [mean] * 3, "two alternating readings average to %s dBm: %s" % (mean, averaged))

    # Relative: 0.00 dB after the reference is taken, then it follows a step.
    meter.write("CALC:REL:AUTO ONCE")
    check(meter.query("FETC?") == "0.00", "relative after CALC:REL:AUTO ONCE")
    set_power(steady, 15.3)
    time.sleep(0.5)
    check(meter.query("MEAS?") == "3.00", "relative follows a 3 dB step")
    meter.write("CALC:REL:STAT OFF")

    # Hold and limits over a sequence of readings.
    meter.write("CALC:LIM:UPP 13;LOW 11;STAT ON")
    for dbm in (12, 10, 14, 12):
        set_power(steady, dbm)
        time.sleep(0.4)
        if dbm == 10:
            meter.write("CALC:HOLD:RES;:CALC:LIM:CLE")
            time.sleep(0.4)
        if dbm == 14:
            check(meter.query("CALC:LIM:FAIL?") == "1", "14 dBm fails the limits")
    check(meter.query("CALC:HOLD:MIN?;MAX?") == "10.00;14.00", "hold: 10 and 14 dBm since the reset")
    failed = int(meter.query("CALC:LIM:FCO?"))
    check(meter.query("CALC:LIM:FAIL?") == "0" and failed >= 4,
          "12 dBm passes; the failures counted since the clear: %d" % failed)
    check(errors() == '0,"No error"', "no error left behind")
    meter.close()


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="zantrel-functions-") as folder:
        run(main, folder)
