#!/usr/bin/python3
"""DNS-SD with the real daemon, inside network, mount and process namespaces of the test's own:
loopback up with multicast on and nothing else, a private folder bound over /run for the
sockets, its own D-Bus system bus and an Avahi daemon limited to lo. Nothing multicasts on the
machine's interfaces, and whatever the test leaves running ends with the namespace.

zantrel-probe serve --all --advertise starts before the daemon (it says so once and serves),
then publishes each unit as _scpi-raw._tcp with its TXT records and the HTTP front end as
_http._tcp and _lxi._tcp, as `avahi-browse -rpt` lists them; a serial number longer than a
name takes is shortened at its start, one holding <b>&"' is published as it is, a name that
is taken gives way to Avahi's alternative, an unplugged unit's service goes, and all of them
go when the server ends.

Saves what avahi-browse listed to OUTPUT_DIR/avahi-browse.txt.

Usage: dnssd_end_to_end.py ZANTREL_PROBE ZANTREL_UNIT_PLAYER OUTPUT_DIR
Skips (status 77) where namespaces cannot be made or the daemon is not installed.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_support import Server, Unit, check, end, end_all, finish, start, wait_until  # noqa: E402
from end_to_end import run_in_namespaces  # noqa: E402

SKIP = 77
LONGEST = 150  # seconds for the whole test
PROBE, PLAYER, OUTPUT = sys.argv[1], sys.argv[2], sys.argv[3]
INSIDE = "ZANTREL_DNSSD_NAMESPACE"
HOSTILE = '<b>&"\''
MODEL = "Corvane Power Meter"
BROWSE = ["avahi-browse", "-rpt"]

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""
AVAHI_CONFIG = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-workstation=no
publish-hinfo=no
"""


def enter_namespaces():
    return run_in_namespaces(__file__, INSIDE, LONGEST, ["ip", "dbus-daemon", "avahi-daemon",
                                                        "avahi-browse", "avahi-publish-service"])


def unescape(text):
    """A name as avahi-browse --parsable writes it (\\DDD for a byte, \\c for a character)."""
    raw = re.sub(rb"\\(\d{3}|.)",
                 lambda m: bytes([int(m.group(1))]) if m.group(1).isdigit() else m.group(1),
                 text.encode())
    return raw.decode("utf-8", "replace")


def browse(service_type):
    """The resolved services of a type: {name: (port, [TXT strings])}, and the raw listing."""
    # A service withdrawn while avahi-browse resolves it can hold the resolution up to the
    # daemon's timeout on a busy machine: asked again, the daemon knows it is gone.
    for attempt in range(3):
        try:
            listing = subprocess.run(BROWSE + [service_type], capture_output=True, text=True,
                                     timeout=20).stdout
            break
        except subprocess.TimeoutExpired:
            if attempt == 2:
                raise
    services = {}
    for line in listing.splitlines():
        fields = line.split(";", 9)
        if fields[0] != "=" or len(fields) < 10:
            continue
        txt = [re.sub(r'\\(.)', r"\1", value) for value in re.findall(r'"((?:[^"\\]|\\.)*)"', fields[9])]
        services[unescape(fields[3])] = (int(fields[8]), txt)
    return services, listing


def unit_name(serial):
    prefix = MODEL + " "
    if len((prefix + serial).encode()) <= 63:
        return prefix + serial
    tail = serial.encode()[-(63 - len(prefix.encode()) - 3):]
    return prefix + "\u2026" + tail.decode("utf-8", "ignore")


def identity(serial):
    return ["txtvers=1", "Manufacturer=Quenmark", "Model=" + MODEL, "SerialNumber=" + serial,
            "FirmwareVersion=1.05"]


def inside(folder):
    # However it hangs, the test ends in time, ending what it started.
    def out_of_time(*_):
        raise TimeoutError("the test did not end within %d s" % LONGEST)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(LONGEST - 10)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "multicast", "on"], check=True)
    run = os.path.join(folder, "run")
    for sub in ("dbus", "avahi-daemon"):
        os.makedirs(os.path.join(run, sub))
    subprocess.run(["mount", "--bind", run, "/run"], check=True)
    with open(os.path.join(folder, "bus.conf"), "w") as out:
        out.write(BUS_CONFIG)
    with open(os.path.join(folder, "avahi.conf"), "w") as out:
        out.write(AVAHI_CONFIG)
    start(["dbus-daemon", "--nofork", "--config-file=" + os.path.join(folder, "bus.conf")],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_until(lambda: os.path.exists("/run/dbus/system_bus_socket"), 10),
          "the namespace's own system bus is up")

    os.makedirs(OUTPUT, exist_ok=True)
    long_serial = os.path.join(folder, "a-rather-long-folder-for-the-units-on-the-bench", "unit-a")
    os.makedirs(os.path.dirname(long_serial))
    os.mkdir(os.path.join(folder, HOSTILE))
    hostile_serial = os.path.join(folder, HOSTILE, HOSTILE)
    late_serial = os.path.join(folder, "late")
    units = [Unit(PLAYER, long_serial, 10.0), Unit(PLAYER, hostile_serial, -3.0)]

    # The server first: without a daemon it says so once and serves as before.
    server = Server(PROBE, [long_serial, hostile_serial, late_serial], "--all", "--advertise")
    check(wait_until(lambda: any("no Avahi daemon" in line for line in server.error_lines()), 10),
          "without an Avahi daemon the server says so")
    catalog = server.scpi("INST:CAT?")
    # (A SCPI string doubles its quotes.)
    check(catalog == '"%s","%s"' % (long_serial, hostile_serial.replace('"', '""')),
          "and serves its units over SCPI meanwhile: %r" % catalog)
    daemon = start(["avahi-daemon", "--file=" + os.path.join(folder, "avahi.conf"), "--no-drop-root",
                    "--no-chroot", "--no-rlimits"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)

    wanted_units = {unit_name(long_serial): (server.scpi_port, identity(long_serial)),
                    unit_name(hostile_serial): (server.scpi_port, identity(hostile_serial))}
    check(wait_until(lambda: browse("_scpi-raw._tcp")[0] == wanted_units, 20, 0.5),
          "once the daemon runs, avahi-browse lists both units with their TXT records: %r" %
          browse("_scpi-raw._tcp")[0])
    check(unit_name(long_serial).startswith(MODEL + " \u2026") and
          len(unit_name(long_serial).encode()) == 63,
          "the long serial number's name is cut at its start: %r" % unit_name(long_serial))
    check(unit_name(hostile_serial).endswith(HOSTILE), "the one holding %s is published as it is"
          % HOSTILE)
    front = "Zantrel on " + os.uname().nodename
    http, http_listing = browse("_http._tcp")
    lxi, lxi_listing = browse("_lxi._tcp")
    check(http == {front: (server.http_port, ["path=/"])},
          "the HTTP front end as _http._tcp: %r" % http)
    check(lxi == {front: (server.http_port, identity(long_serial))},
          "and as _lxi._tcp, with the first channel's identity: %r" % lxi)
    listing = browse("_scpi-raw._tcp")[1]
    with open(os.path.join(OUTPUT, "avahi-browse.txt"), "w") as out:
        for command, text in (("_scpi-raw._tcp", listing), ("_http._tcp", http_listing),
                              ("_lxi._tcp", lxi_listing)):
            out.write("$ %s %s\n%s\n" % (" ".join(BROWSE), command, text))

    # A name another program publishes: the unit that arrives takes Avahi's alternative.
    taken = start(["avahi-publish-service", unit_name(late_serial), "_scpi-raw._tcp", "1"],
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_until(lambda: unit_name(late_serial) in browse("_scpi-raw._tcp")[0], 15, 0.5),
          "another program publishes %r" % unit_name(late_serial))
    units.append(Unit(PLAYER, late_serial, 0.0))
    alternative = unit_name(late_serial) + " #2"
    check(wait_until(lambda: browse("_scpi-raw._tcp")[0].get(alternative) ==
                     (server.scpi_port, identity(late_serial)), 20, 0.5),
          "the arriving unit is published as %r" % alternative)
    check(browse("_scpi-raw._tcp")[0].get(unit_name(late_serial)) == (1, []),
          "beside the other program's service")

    # Unplugged: its service goes; the others stay.
    units[0].unplug()
    check(wait_until(lambda: unit_name(long_serial) not in browse("_scpi-raw._tcp")[0], 15, 0.5),
          "unit 1 unplugged: its service is withdrawn")
    check(unit_name(hostile_serial) in browse("_scpi-raw._tcp")[0], "unit 2's stays")

    told = server.error_lines()
    check(len([line for line in told if "no Avahi daemon" in line]) == 1,
          "the missing daemon was told once: %r" % told)
    server.stop()
    check(wait_until(lambda: list(browse("_scpi-raw._tcp")[0]) == [unit_name(late_serial)], 10, 0.5)
          and browse("_http._tcp")[0] == {} and browse("_lxi._tcp")[0] == {},
          "the server ended: every service of its own is withdrawn")
    end(taken)
    end(daemon)
    return finish()


if __name__ == "__main__":
    if os.environ.get(INSIDE) != "1":
        sys.exit(enter_namespaces())
    work = tempfile.mkdtemp(prefix="zantrel-dnssd-")
    try:
        sys.exit(inside(work))
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)
