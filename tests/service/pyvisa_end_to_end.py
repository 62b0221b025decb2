#!/usr/bin/python3
"""The SCPI server end to end: zantrel-probe serve on a unit played on a pseudo-terminal,
driven by PyVISA (pure-Python backend) as a test rack drives it.

Usage: pyvisa_end_to_end.py ZANTREL_PROBE ZANTREL_UNIT_PLAYER
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pyvisa

from end_to_end import check, end, run, start, wait_until

PROBE, PLAYER = sys.argv[1], sys.argv[2]
READING_12_3_DBM = "E4 96 7B 00 3C"  # 12.3 dBm, 25 °C, battery 600


class Unit:
    """A unit on a pseudo-terminal, reached through a fixed path as ZANTREL_PORTS names it."""

    def __init__(self, link, log):
        self.process = start(
            [PLAYER, "--link", link, "--reading", READING_12_3_DBM, "--log", log],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.node = self.process.stdout.readline().strip()

    def unplug(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def main():
    folder = tempfile.mkdtemp(prefix="zantrel-e2e-")
    link = os.path.join(folder, "meter")
    unit_log = os.path.join(folder, "unit.log")
    csv_log = os.path.join(folder, "readings.csv")
    unit = Unit(link, unit_log)
    check(os.path.realpath(link) == unit.node, "the unit plays on " + unit.node)

    server = start(
        [PROBE, "serve", "--listen", "127.0.0.1:0", "--log", csv_log, "--every", "0.2", "--csv"],
        env=dict(os.environ, ZANTREL_PORTS=link, ZANTREL_SIMULATE=""),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    listening = server.stdout.readline().strip()
    check(listening.startswith("listening on 127.0.0.1:"), "the server says " + repr(listening))
    port = int(listening.rsplit(":", 1)[1])
    resource = "TCPIP::127.0.0.1::%d::SOCKET" % port

    manager = pyvisa.ResourceManager("@py")

    def open_meter():
        return manager.open_resource(resource, read_termination="\n", write_termination="\n",
                                     timeout=5000)

    meter = open_meter()

    # Identity and readings in both units.
    check(meter.query("*IDN?") == "Quenmark,Corvane Power Meter,%s,1.05" % link,
          "*IDN? names the maker, the unit, its serial number (its path) and firmware")
    check(meter.query("MEAS?") == "12.30", "MEAS? in dBm")
    meter.write("UNIT:POW W")
    check(meter.query("MEAS:POW?") == "1.698244E-02", "MEAS:POW? in W")
    check(meter.query("unit:power?;:fetch?") == "W;1.698244E-02", "lower case, ';', FETC?")
    meter.write("*RST")
    check(meter.query("UNIT:POW?;MEAS:TEMP?;BATT?") == "DBM;25.00;600",
          "*RST sets dBm; temperature and battery")

    # A frequency write, seen by the unit.
    meter.write("FREQ 915.7MHZ")
    check(meter.query("*OPC?") == "1", "*OPC? after the write")
    check(meter.query("SENS:FREQ?") == "915000000", "FREQ? in Hz, whole megahertz")
    with open(unit_log) as received:
        check("E3 12 13 25 19 01 0F 05 00 00" in received.read(),
              "the unit received the block for 915 MHz")

    # The error queue, oldest first; nothing is written for a refused value.
    meter.write("BOGUS")
    meter.write("FREQ 99GHZ")
    meter.write("CORR:LOSS 30")
    check([meter.query("SYST:ERR?") for _ in range(4)] ==
          ['-113,"Undefined header"', '-222,"Data out of range"', '-222,"Data out of range"',
           '0,"No error"'], "SYST:ERR? gives the errors oldest first, then no error")
    check(meter.query("CORR:LOSS?") == "2.5", "the refused cable loss was not written")

    # Eight clients at once, a flooding client and a client that reads nothing beside them.
    clients = [open_meter() for _ in range(8)]
    check(all(client.query("MEAS?") == "12.30" for client in clients), "eight clients at once")
    for client in clients:
        client.close()
    stop = threading.Event()

    def flood():
        with socket.create_connection(("127.0.0.1", port)) as flooder:
            chunk = b"X" * 65536
            while not stop.is_set():
                try:
                    flooder.sendall(chunk)
                except OSError:
                    return

    def read_nothing():
        with socket.create_connection(("127.0.0.1", port)) as mute:
            try:
                for _ in range(20000):
                    mute.sendall(b"*IDN?\n")
            except OSError:
                pass  # the server let it go
            stop.wait()

    threads = [threading.Thread(target=flood), threading.Thread(target=read_nothing)]
    for thread in threads:
        thread.start()
    answers, slowest = [], 0.0
    for _ in range(20):
        started = time.monotonic()
        answers.append(meter.query("MEAS?"))
        slowest = max(slowest, time.monotonic() - started)
    check(answers == ["12.30"] * 20 and slowest < 1.0,
          "beside a flood and a client that reads nothing, 20 MEAS? answered, %.3f s at most"
          % slowest)
    stop.set()
    for thread in threads:
        thread.join(timeout=10)
    with socket.create_connection(("127.0.0.1", port)) as long_line:
        long_line.sendall(b"X" * 10000 + b"\nSYST:ERR?\n")
        check(long_line.makefile("rb").readline() == b'-223,"Too much data"\n',
              "a line over 4096 bytes is dropped with -223")

    def reading():
        answer = meter.query("FETC?;SYST:ERR?")
        return None if answer.startswith("-") else answer

    # Unplugged, and back on another device node.
    unit.unplug()
    check(wait_until(lambda: meter.query("FETC?;SYST:ERR?") == '-241,"Hardware missing"', 2.0),
          "within 2 s of the unplug, FETC? queues -241 and answers nothing")
    check(meter.query("MEAS?;SYST:ERR?") == '-241,"Hardware missing"', "MEAS? too")
    time.sleep(1.5)  # the server lets go of the dead node
    spare = os.openpty()  # takes the freed number, so the unit comes back elsewhere
    old_node = unit.node
    unit = Unit(link, unit_log)
    check(unit.node != old_node, "back on another node: %s, was %s" % (unit.node, old_node))
    check(wait_until(lambda: reading() == "12.30;0,\"No error\"", 10.0),
          "the server goes on with the unit on its new node")

    # Unplugged, and back on the same node (a USB unit plugged out and in): with the spare
    # still holding the lower number, the node freed is the lowest one free.
    unit.unplug()
    check(wait_until(lambda: reading() is None, 2.0), "unplugged again")
    time.sleep(1.5)
    old_node = unit.node
    # The lowest free number: the same node unless another program (another test playing a
    # unit) holds it for a while; the attempts are spread over ten seconds to outlast it.
    for _ in range(50):
        unit = Unit(link, unit_log)
        if unit.node == old_node:
            break
        unit.unplug()
        time.sleep(0.2)
    check(unit.node == old_node, "back on the same node %s" % old_node)
    check(wait_until(lambda: reading() == "12.30;0,\"No error\"", 10.0),
          "the server goes on with the unit on the same node")
    os.close(spare[0])
    os.close(spare[1])
    time.sleep(1.0)

    meter.close()
    manager.close()
    server.terminate()
    check(server.wait(timeout=10) == 0, "SIGTERM ends the server with status 0")
    unit.unplug()
    errors = server.stderr.read()
    check(errors.count("is missing") == 2 and errors.count("is connected") == 3,
          "one line on standard error for each change: " + errors.replace("\n", " | "))

    # The CSV log around the gaps: complete lines, no row while the unit was missing.
    with open(csv_log, newline="") as log:
        text = log.read()
    check(text.startswith("time_utc,power_dbm,power_w,temperature_c,battery\r\n"), "CSV header")
    check(text.endswith("\r\n"), "the last row is complete")
    rows = text.split("\r\n")[1:-1]
    check(len(rows) > 20 and all(row.endswith(",12.3,0.016982436524617443,25,600") for row in rows),
          "%d rows, each 12.3 dBm at full precision" % len(rows))
    stamps = [time.mktime(time.strptime(row[:19], "%Y-%m-%dT%H:%M:%S")) + float(row[19:23])
              for row in rows]
    gaps = [later - earlier for earlier, later in zip(stamps, stamps[1:]) if later - earlier > 1.0]
    check(len(gaps) == 2, "two gaps in the log, one per unplug: %s s" % gaps)

    # The logger alone: a file that cannot be opened at the start ends it with status 1; one
    # that cannot be written is told once and tried again each period until the logger is
    # ended. With several units and none named, the server lists them and ends with status 2.
    simulated = dict(os.environ, ZANTREL_PORTS="", ZANTREL_SIMULATE="1")
    missing = os.path.join(folder, "missing", "readings.csv")
    unopened = subprocess.run([PROBE, "log", "--every", "0.1", "--csv", missing], env=simulated,
                              capture_output=True, text=True, timeout=30)
    check(unopened.returncode == 1 and "Error opening file " + missing in unopened.stderr,
          "a file that cannot be opened ends the logger with status 1: " +
          unopened.stderr.strip())
    full = start([PROBE, "log", "--every", "0.1", "--csv", "/dev/full"], env=simulated,
                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(2.0)
    status = end(full)
    told = full.stderr.read()
    check(status == 0 and told.count("Error writing file /dev/full") == 1,
          "a full disk is told once, and the logger goes on until it is ended: " + told.strip())
    several = subprocess.run([PROBE, "serve"], env=dict(simulated, ZANTREL_SIMULATE="2"),
                             capture_output=True, text=True, timeout=30)
    check(several.returncode == 2 and "SIM0001" in several.stderr and "SIM0002" in several.stderr,
          "several units and none named: status 2 and the list")


if __name__ == "__main__":
    run(main)
