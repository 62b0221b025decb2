#!/usr/bin/python3
"""zantrel-probe serve --all and log --all end to end: two units played on pseudo-terminals
and one simulated unit on one server, driven by PyVISA (pure-Python backend), then logged
side by side while one of them is unplugged; a fourth unit arrives while both run.

Usage: bench_end_to_end.py ZANTREL_PROBE ZANTREL_UNIT_PLAYER
"""
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import pyvisa

from end_to_end import check, run, start, wait_until

PROBE, PLAYER = sys.argv[1], sys.argv[2]
# Steady powers: channel 1 is 9.5 dB above channel 2.
POWER_1, POWER_2, POWER_3, POWER_4 = 10.0, 0.5, -20.0, 3.0


class Unit:
    """A unit played on a pseudo-terminal, reached through a fixed path named in ZANTREL_PORTS."""

    def __init__(self, link, power, log):
        self.link, self.power, self.log = link, power, log
        self.process = None
        self.plug()

    def plug(self):
        self.process = start(
            [PLAYER, "--link", self.link, "--power", str(self.power), "--log", self.log],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.process.stdout.readline()  # the terminal's path: the unit is there

    def unplug(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Program:
    """zantrel-probe with its standard error collected as it comes."""

    def __init__(self, arguments, environment):
        self.process = start([PROBE, *arguments], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.errors = []
        self.reader = threading.Thread(target=lambda: self.errors.extend(self.process.stderr))
        self.reader.start()

    def stop(self, signal_number=signal.SIGTERM):
        self.process.send_signal(signal_number)
        try:
            status = self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.reader.join(timeout=5)
        return status


def serve_all(environment, units, links, unit_logs):
    server = Program(["serve", "--all", "--listen", "127.0.0.1:0"], environment)
    listening = server.process.stdout.readline().strip()
    check(listening.startswith("listening on 127.0.0.1:"), "the server says " + repr(listening))
    port = int(listening.rsplit(":", 1)[1])
    manager = pyvisa.ResourceManager("@py")

    def open_meter():
        return manager.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port, read_termination="\n",
                                     write_termination="\n", timeout=5000)

    meter = open_meter()
    catalog = '"%s","%s","QM0003"' % (links[0], links[1])
    check(meter.query("INST:CAT?") == catalog,
          "INST:CAT? lists the units in channel order: the ports named, then the simulated one")
    check(meter.query("FETC1?;FETC2?;FETC3?;:FETC?") == "10.00;0.50;-20.00;10.00",
          "FETC<n>? reads channel n; FETC? is FETC1?")
    check(meter.query("MEAS2?;MEAS2:TEMP?") == "0.50;25.00", "MEAS2? and MEAS2:TEMP? read unit 2")

    # Calculation blocks against a hand computation from the units' powers.
    meter.write('CALC1:MATH "(SENS1/SENS2)"')
    check(meter.query("CALC1:MATH?;:FETC1?") == '"(SENS1/SENS2)";%.2f' % (POWER_1 - POWER_2),
          "CALC1:MATH (SENS1/SENS2): FETC1? is the difference in dB")
    rho = math.sqrt(10 ** ((POWER_2 - POWER_1) / 10))
    swr = (1 + rho) / (1 - rho)
    meter.write('CALC2:MATH "SWR(SENS1,SENS2)"')
    check(meter.query("FETC2?") == "%.3f" % swr, "SWR(SENS1,SENS2) is %.3f" % swr)
    meter.write('CALC3:MATH "REFL(SENS1,SENS2)"')
    check(meter.query("FETC3?") == "%.4f" % rho, "REFL(SENS1,SENS2) is %.4f" % rho)
    meter.write('CALC3:MATH "RLOS(SENS1,SENS2)"')
    check(meter.query("MEAS3?") == "%.2f" % (POWER_1 - POWER_2), "RLOS(SENS1,SENS2) measured")

    # The blocks are the instrument's; the unit of power is each client's own.
    other = open_meter()
    other.write("UNIT:POW W")
    check(other.query("FETC1?") == "%.6E" % 10 ** ((POWER_1 - POWER_2) / 10),
          "a second client sees the ratio, linear in its own W")
    check(meter.query("FETC1?") == "%.2f" % (POWER_1 - POWER_2), "the first one still in dB")
    other.close()

    # A setting reaches its own unit alone.
    check(meter.query("SENS2:FREQ 915MHZ;*OPC?") == "1", "SENS2:FREQ 915MHZ;*OPC?")
    check(meter.query("SENS2:FREQ?;:SENS1:FREQ?") == "915000000;910000000",
          "channel 2 at 915 MHz, channel 1 unchanged")
    with open(unit_logs[1]) as second, open(unit_logs[0]) as first:
        check("E3 12 13 25 19 01 0F 05 00 00" in second.read() and
              not any(line.startswith("E3") for line in first),
              "unit 2 received the block for 915 MHz, unit 1 none")

    # Errors: no such channel, no such expression (the one in force stays).
    check(meter.query('FETC5?;SYST:ERR?') == '-224,"Illegal parameter value"', "FETC5?: -224")
    meter.write('CALC1:MATH "(SENS1/SENS5)"')
    check(meter.query('SYST:ERR?;:CALC1:MATH?') == '-224,"Illegal parameter value";"(SENS1/SENS2)"',
          "an expression with no such channel: -224, the expression in force stays")

    # Unit 2 unplugged: its channel is missing, the blocks that need it stale, the others go on.
    units[1].unplug()
    check(wait_until(lambda: meter.query("FETC2?;SYST:ERR?") == '-230,"Data stale"' and
                     meter.query(":FETC1?;SYST:ERR?") == '-230,"Data stale"', 3.0),
          "unit 2 unplugged: the SWR and ratio blocks that need it are stale (-230)")
    meter.write('*RST')
    check(wait_until(lambda: meter.query("FETC2?;SYST:ERR?") == '-241,"Hardware missing"', 3.0),
          "*RST restored the blocks: FETC2? is unit 2's own, hardware missing (-241)")
    check(meter.query("FETC1?;FETC3?") == "10.00;-20.00", "units 1 and 3 go on")
    units[1].plug()
    check(wait_until(lambda: meter.query("FETC2?;SYST:ERR?") == '0.50;0,"No error"', 10.0),
          "unit 2 back on its channel")

    # A unit that arrives later gets the next channel.
    units.append(Unit(links[2], POWER_4, unit_logs[2]))
    check(wait_until(lambda: meter.query("INST:CAT?") == catalog + ',"%s"' % links[2], 5.0),
          "a unit that arrives gets channel 4")
    check(wait_until(lambda: meter.query("FETC4?;SYST:ERR?") == '3.00;0,"No error"', 10.0),
          "FETC4? reads it")
    units.pop().unplug()

    meter.close()
    manager.close()
    check(server.stop() == 0, "SIGTERM ends the server with status 0")
    told = "".join(server.errors)
    check(all("(channel %d) is connected" % n in told for n in (1, 2, 3, 4)),
          "standard error names each unit with its channel: " + told.replace("\n", " | "))


def log_all(environment, units, links, unit_logs, folder):
    csv_log = os.path.join(folder, "all.csv")
    logger = Program(["log", "--all", "--csv", "--every", "0.2", csv_log], environment)
    time.sleep(2.0)
    units[1].unplug()
    time.sleep(2.5)
    units[1].plug()
    time.sleep(2.5)
    late = Unit(links[2], POWER_4, unit_logs[2])
    time.sleep(2.0)
    check(logger.stop(signal.SIGINT) == 0, "SIGINT ends the logger with status 0")
    late.unplug()
    told = "".join(logger.errors)
    check(told.count("arrived after the log started") == 1 and links[2] in told,
          "the unit that arrived later is named once on standard error: " +
          told.replace("\n", " | "))

    with open(csv_log, newline="") as log:
        text = log.read()
    check(text.endswith("\r\n"), "the last row is complete")
    lines = text.split("\r\n")[:-1]
    header = "time_utc," + ",".join("%s_power_dbm,%s_power_w" % (serial, serial)
                                     for serial in (links[0], links[1], "QM0003"))
    check(lines[0] == header, "the header names the three units found at the start: " + lines[0])
    rows = [line.split(",") for line in lines[1:]]
    check(len(rows) > 30 and all(len(row) == 7 for row in rows),
          "%d rows of seven fields each" % len(rows))

    def shown(row):
        return tuple(field != "" for field in row[1::2])

    full = [row for row in rows if shown(row) == (True, True, True)]
    gap = [row for row in rows if shown(row) == (True, False, True)]
    check(len(gap) >= 5 and len(full) >= 10 and len(full) + len(gap) == len(rows),
          "%d rows with every unit, %d with unit 2's fields empty while it was unplugged"
          % (len(full), len(gap)))
    watts = [float(field) for field in full[0][2::2]]
    check(full[0][1::2] == ["10", "0.5", "-20"] and
          all(abs(w / (10 ** (p / 10) / 1000) - 1) < 1e-12 for w, p in
              zip(watts, (POWER_1, POWER_2, POWER_3))) and
          all(repr(w) == field for w, field in zip(watts, full[0][2::2])),
          "powers in dBm and W at full precision: " + ",".join(full[0]))
    first_gap, last_gap = rows.index(gap[0]), rows.index(gap[-1])
    check(all(shown(row) == (True, False, True) for row in rows[first_gap:last_gap + 1]) and
          shown(rows[-1]) == (True, True, True),
          "one stretch without unit 2, then unit 2 again")


def main():
    folder = tempfile.mkdtemp(prefix="zantrel-bench-e2e-")
    # Two units played from the start; the third port is played only later on.
    links = [os.path.join(folder, name) for name in ("first", "second", "late")]
    unit_logs = [link + ".log" for link in links]
    simulation = os.path.join(folder, "units.sim")
    with open(simulation, "w") as sim:
        sim.write("[unit]\nserial = QM0003\npower = steady %s\n" % POWER_3)
    environment = dict(os.environ, ZANTREL_PORTS=":".join(links), ZANTREL_SIMULATE=simulation)
    units = [Unit(links[0], POWER_1, unit_logs[0]), Unit(links[1], POWER_2, unit_logs[1])]
    try:
        serve_all(environment, units, links, unit_logs)
        log_all(environment, units, links, unit_logs, folder)
    finally:
        for unit in units:
            if unit.process.poll() is None:
                unit.unplug()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run(main)
