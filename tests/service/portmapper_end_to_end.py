#!/usr/bin/python3
"""The portmapper with the real clients, inside network and mount namespaces of the test's own:
loopback and a veth interface 192.168.77.1/24 (broadcast 192.168.77.255) up, a private folder
bound over /run for rpcbind's socket and state. Nothing leaves the namespace.

rpc_test_server serves a dummy program on TCP and makes it known on port 111:
- with no rpcbind running it answers port 111 itself: `rpcinfo -p` lists the program,
  `rpcinfo -t` finds it through GETPORT and calls it, GETPORT over UDP to the address and as a
  broadcast to 192.168.77.255 (SO_BROADCAST) give its port back from port 111, and a broadcast
  for a program it does not serve stays unanswered;
- `lxi discover` (lxi-tools) finds a server of the VXI-11 core program through its broadcast
  and calls it (create_link, which the test server refuses);
- with rpcbind running in the namespace it registers there (`rpcinfo -p` lists it, rpcbind
  answers the broadcast GETPORT for it), and it is gone once the server has stopped.

Usage: portmapper_end_to_end.py RPC_TEST_SERVER
Skips (status 77) where namespaces cannot be made or rpcbind's tools are not installed.
"""
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import (check, end, end_all, finish, run_in_namespaces, start,  # noqa: E402
                        wait_until)

SKIP = 77
LONGEST = 90  # seconds for the whole test
SERVER = sys.argv[1]
INSIDE = "ZANTREL_PORTMAPPER_NAMESPACE"
ADDRESS = "192.168.77.1"
BROADCAST = "192.168.77.255"
PROGRAM = 0x2000ABCD
VXI11_CORE = 0x0607AF
CREATE_LINK = 10
UNKNOWN_PROGRAM = 0x2000ABCE
TCP = 6


def enter_namespaces():
    """Runs this script again inside namespaces of its own (port 111 and broadcasts are tested
    only there); its status, or SKIP."""
    return run_in_namespaces(__file__, INSIDE, LONGEST, ["ip", "mount", "rpcbind", "rpcinfo"])


def getport_call(xid, program):
    """A portmapper GETPORT call for `program` version 1 on TCP, with no credentials."""
    return struct.pack(">10I4I", xid, 0, 2, 100000, 2, 3, 0, 0, 0, 0, program, 1, TCP, 0)


def getport_reply(data, xid):
    """The port a GETPORT reply gives, or None for anything else."""
    if len(data) != 28:
        return None
    fields = struct.unpack(">7I", data)
    if fields[:6] != (xid, 1, 0, 0, 0, 0):
        return None
    return fields[6]


def ask_over_udp(destination, program, xid, broadcast=False, seconds=2.0):
    """GETPORT over UDP: (port, the replier's address) or None when no reply comes."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as asker:
        if broadcast:
            asker.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        asker.bind((ADDRESS, 0))
        asker.sendto(getport_call(xid, program), (destination, 111))
        ready, _, _ = select.select([asker], [], [], seconds)
        if not ready:
            return None
        data, replier = asker.recvfrom(1024)
        return getport_reply(data, xid), replier


def listed(address):
    """What `rpcinfo -p` lists: (program, version, protocol, port) tuples, or None on failure."""
    result = subprocess.run(["rpcinfo", "-p", address], capture_output=True, text=True, timeout=15)
    if result.returncode != 0:
        return None
    rows = set()
    for line in result.stdout.splitlines()[1:]:
        fields = line.split()
        if len(fields) >= 4 and fields[0].isdigit():
            rows.add((int(fields[0]), int(fields[1]), fields[2], int(fields[3])))
    return rows


def start_server(program=PROGRAM):
    """rpc_test_server on ADDRESS: the process, its port and how it made the program known."""
    server = start([SERVER, ADDRESS, str(program)], stdout=subprocess.PIPE, text=True)
    ready, _, _ = select.select([server.stdout], [], [], 15)
    line = server.stdout.readline().split() if ready else []
    if len(line) != 3 or line[0] != "listening":
        return server, None, None
    return server, int(line[1]), line[2]


def stop_server(server):
    """Ends the server with SIGTERM; whether it said it stopped, with status 0, and the lines
    it printed meanwhile."""
    server.send_signal(signal.SIGTERM)
    said = server.stdout.read()
    return end(server) == 0 and "stopped" in said, said.splitlines()


def inside(folder):
    def out_of_time(*_):
        raise TimeoutError("the test did not end within %d s" % LONGEST)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(LONGEST - 10)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # A veth pair: its far end stays empty, so broadcasts go nowhere but back to this host.
    subprocess.run(["ip", "link", "add", "zantrel0", "type", "veth", "peer", "name", "zantrel1"],
                   check=True)
    subprocess.run(["ip", "addr", "add", ADDRESS + "/24", "brd", BROADCAST, "dev", "zantrel0"],
                   check=True)
    subprocess.run(["ip", "link", "set", "zantrel0", "up"], check=True)
    subprocess.run(["ip", "link", "set", "zantrel1", "up"], check=True)
    run = os.path.join(folder, "run")
    os.makedirs(os.path.join(run, "rpcbind"))
    subprocess.run(["mount", "--bind", run, "/run"], check=True)

    # No rpcbind: the server answers port 111 itself.
    server, port, how = start_server()
    check(port is not None and how == "portmapper",
          "without rpcbind the server answers port 111 itself (%r %r)" % (port, how))
    rows = listed(ADDRESS)
    check(rows is not None and (PROGRAM, 1, "tcp", port) in rows,
          "rpcinfo -p %s lists the program on its port: %r" % (ADDRESS, rows))
    called = subprocess.run(["rpcinfo", "-t", ADDRESS, str(PROGRAM), "1"], capture_output=True,
                            text=True, timeout=15)
    check(called.returncode == 0 and "ready and waiting" in called.stdout,
          "rpcinfo -t finds it through GETPORT and calls it: %r" % (called.stdout + called.stderr))
    answer = ask_over_udp(ADDRESS, PROGRAM, 0x1111)
    check(answer == (port, (ADDRESS, 111)), "GETPORT over UDP gives the port: %r" % (answer,))
    answer = ask_over_udp(BROADCAST, PROGRAM, 0x2222, broadcast=True)
    check(answer == (port, (ADDRESS, 111)),
          "GETPORT broadcast to %s gives the port from %s port 111: %r" % (BROADCAST, ADDRESS,
                                                                           answer))
    answer = ask_over_udp(BROADCAST, UNKNOWN_PROGRAM, 0x3333, broadcast=True, seconds=1.0)
    check(answer is None, "a broadcast for a program it does not serve stays unanswered: %r"
          % (answer,))
    answer = ask_over_udp(ADDRESS, UNKNOWN_PROGRAM, 0x4444)
    check(answer == (0, (ADDRESS, 111)), "asked directly, it answers port 0 for that one: %r"
          % (answer,))
    check(stop_server(server)[0], "the server stops on SIGTERM")

    # lxi discover: a broadcast GETPORT for the VXI-11 core program, then the core channel.
    server, port, how = start_server(VXI11_CORE)
    check(port is not None, "a server of the VXI-11 core program starts (%r %r)" % (port, how))
    if shutil.which("lxi"):
        subprocess.run(["lxi", "discover"], capture_output=True, timeout=30)
        stopped, said = stop_server(server)
        check(stopped and "call %d 1 %d" % (VXI11_CORE, CREATE_LINK) in said,
              "lxi discover finds it by broadcast and calls create_link: %r" % said)
    else:
        stop_server(server)
        print("not run: lxi discover (lxi-tools is not installed)")

    # With rpcbind: the server registers there and is gone after it stops.
    rpcbind = start(["rpcbind", "-f", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_until(lambda: (listed("127.0.0.1") or set()) != set(), 10, 0.2),
          "rpcbind runs in the namespace")
    server, port, how = start_server()
    check(port is not None and how == "rpcbind",
          "with rpcbind the server registers there (%r %r)" % (port, how))
    rows = listed(ADDRESS) or set()
    check((PROGRAM, 1, "tcp", port) in rows,
          "rpcinfo -p %s lists the program through rpcbind: %r" % (ADDRESS, rows))
    called = subprocess.run(["rpcinfo", "-t", ADDRESS, str(PROGRAM), "1"], capture_output=True,
                            text=True, timeout=15)
    check(called.returncode == 0 and "ready and waiting" in called.stdout,
          "rpcinfo -t finds it through rpcbind and calls it: %r" % (called.stdout + called.stderr))
    answer = ask_over_udp(BROADCAST, PROGRAM, 0x5555, broadcast=True)
    check(answer is not None and answer[0] == port,
          "rpcbind answers the broadcast GETPORT with its port: %r" % (answer,))
    check(stop_server(server)[0], "the server stops on SIGTERM")
    rows = listed(ADDRESS) or set()
    check(rows and not any(row[0] == PROGRAM for row in rows),
          "and its registration is gone: %r" % rows)
    end(rpcbind)
    return finish()


if __name__ == "__main__":
    if os.environ.get(INSIDE) != "1":
        sys.exit(enter_namespaces())
    work = tempfile.mkdtemp(prefix="zantrel-portmapper-")
    try:
        sys.exit(inside(work))
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)
