#!/usr/bin/python3
"""VXI-11 with a rack's own clients, inside network, mount and process namespaces of the test's
own: loopback and a veth pair with 192.168.77.1/24 (the server) and 192.168.77.2/24, so the
portmapper's port 111 and the discovery broadcast stay in the namespace.

zantrel-probe serve --all on two simulated units, on 192.168.77.1 (VXI-11 is on by default
beyond loopback), with no rpcbind running: `lxi discover` lists the meter, `lxi scpi -a ADDR
"*IDN?"` answers without being told a port; PyVISA's TCPIP::ADDR::INSTR runs the same script as
the socket (TCPIP::ADDR::PORT::SOCKET) with the same answers; inst2 is channel 2; clear() and
read_stb(); a MEAS? that waits on one link while another link asks *IDN?; malformed records, an
oversized write and 200 links over raw sockets, with the server's memory and descriptors
before and after; then the same server with an rpcbind of the namespace's own, which it
registers with and leaves at its end.

Usage: vxi11_end_to_end.py ZANTREL_PROBE
Skips (status 77) where namespaces cannot be made or a client is not installed.
"""
import http.client
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import (check, end, end_all, finish, run_in_namespaces, start,  # noqa: E402
                        wait_until)

SKIP = 77
LONGEST = 150  # seconds for the whole test
PROBE = sys.argv[1]
INSIDE = "ZANTREL_VXI11_NAMESPACE"
ADDRESS = "192.168.77.1"
CORE, CORE_VERSION = 0x0607AF, 1


def enter_namespaces():
    try:
        import pyvisa  # noqa: F401
        import pyvisa_py  # noqa: F401
    except ImportError:
        print("skipped: PyVISA with its Python backend is not installed")
        return SKIP
    return run_in_namespaces(__file__, INSIDE, LONGEST, ["ip", "lxi", "rpcinfo", "rpcbind"])


def make_network():
    for command in (["ip", "link", "set", "lo", "up"],
                    ["ip", "link", "add", "zt0", "type", "veth", "peer", "name", "zt1"],
                    ["ip", "addr", "add", ADDRESS + "/24", "broadcast", "192.168.77.255", "dev", "zt0"],
                    ["ip", "addr", "add", "192.168.77.2/24", "dev", "zt1"],
                    ["ip", "link", "set", "zt0", "up"], ["ip", "link", "set", "zt1", "up"]):
        subprocess.run(command, check=True)
    # A private /run/rpcbind, so the rpcbind started later is the namespace's alone.
    os.makedirs("/run/rpcbind", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/rpcbind"], check=True)


class Server:
    def __init__(self):
        self.process = start([PROBE, "serve", "--all", "--listen", ADDRESS + ":0",
                              "--http", ADDRESS + ":0"],
                             env=dict(os.environ, ZANTREL_SIMULATE="2", ZANTREL_PORTS=""),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.errors = []
        threading.Thread(target=lambda: [self.errors.append(line) for line in self.process.stderr],
                         daemon=True).start()
        scpi = self.process.stdout.readline().strip()
        http = self.process.stdout.readline().strip()
        vxi11 = self.process.stdout.readline().strip()
        check(scpi.startswith("listening on ") and vxi11.startswith("listening for VXI-11 on "),
              "the server says %r and %r" % (scpi, vxi11))
        self.scpi_port = int(scpi.rsplit(":", 1)[1])
        self.http_port = int(http.rsplit(":", 1)[1])
        self.core_port = int(vxi11.rsplit(":", 1)[1])

    def figures(self):
        """Resident memory (kB) and open descriptors."""
        with open("/proc/%d/status" % self.process.pid) as status:
            rss = int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))
        return rss, len(os.listdir("/proc/%d/fd" % self.process.pid))

    def stop(self):
        return end(self.process)


# ---- ONC RPC over a raw socket, for what no polite client sends ------------------------------

def xdr_string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def rpc_call(xid, procedure, arguments, program=CORE, version=CORE_VERSION):
    body = struct.pack(">IIIIII", xid, 0, 2, program, version, procedure) + b"\0" * 16 + arguments
    return struct.pack(">I", 0x80000000 | len(body)) + body


def read_record(connection):
    data = b""
    while True:
        header = recv_exactly(connection, 4)
        if header is None:
            return None
        mark = struct.unpack(">I", header)[0]
        piece = recv_exactly(connection, mark & 0x7FFFFFFF)
        if piece is None:
            return None
        data += piece
        if mark & 0x80000000:
            return data


def recv_exactly(connection, size):
    data = b""
    while len(data) < size:
        piece = connection.recv(size - len(data))
        if not piece:
            return None
        data += piece
    return data


def accepted_results(reply):
    """The results of an accepted, successful reply; None for anything else."""
    if reply is None or len(reply) < 24:
        return None
    _, direction, status, _, verifier_length = struct.unpack(">IIIII", reply[:20])
    offset = 20 + verifier_length
    if direction != 1 or status != 0 or struct.unpack(">I", reply[offset:offset + 4])[0] != 0:
        return None
    return reply[offset + 4:]


def create_link(connection, xid, device="inst0"):
    connection.sendall(rpc_call(xid, 10, struct.pack(">iII", xid, 0, 0) + xdr_string(device)))
    results = accepted_results(read_record(connection))
    return struct.unpack(">iiII", results[:16]) if results else None


def closed_by_server(connection, seconds=5):
    connection.settimeout(seconds)
    try:
        return connection.recv(1) == b""
    except ConnectionResetError:  # closed with the client's bytes unread
        return True
    except socket.timeout:
        return False
    finally:
        connection.settimeout(None)


# ---- The checks ------------------------------------------------------------------------------

def lxi(*arguments):
    return subprocess.run(["lxi", *arguments], capture_output=True, text=True, timeout=30).stdout


SCRIPT = ["*IDN?", "INST:CAT?", "SENS2:FREQ 915MHZ", "SENS2:FREQ?", "CORR:OFFS 3.5",
          "CORR:OFFS?", 'CALC1:MATH "RLOS(SENS1,SENS2)"', "CALC1:MATH?", "UNIT:POW W",
          "UNIT:POW?", "BOGUS", "SYST:ERR?", "SYST:ERR?", "SENS3:FREQ 1MHZ", "SYST:ERR?", "*RST",
          "CALC1:MATH?", "CORR:OFFS?", "*STB?"]


def run_script(resource):
    answers = []
    for line in SCRIPT:
        if line.endswith("?"):
            answers.append(resource.query(line).strip())
        else:
            resource.write(line)
    return answers


def clients_and_answers(server, rm):
    listed = lxi("discover", "-t", "2")
    check("Corvane Power Meter" in listed and ADDRESS in listed,
          "lxi discover lists the meter: %r" % listed.strip().splitlines()[-3:])
    identity = lxi("scpi", "-a", ADDRESS, "*IDN?").strip()
    check(identity.startswith("Quenmark,Corvane Power Meter,SIM0001,"),
          "lxi scpi -a ADDR without a port: %r" % identity)
    page = http.client.HTTPConnection(ADDRESS, server.http_port, timeout=10)
    page.request("GET", "/lxi/identification")
    document = page.getresponse().read().decode()
    check(">TCPIP::%s::inst0::INSTR<" % ADDRESS in document,
          "the LXI identification names the VXI-11 device")

    socket_meter = rm.open_resource("TCPIP::%s::%d::SOCKET" % (ADDRESS, server.scpi_port),
                                    read_termination="\n", write_termination="\n")
    instr = rm.open_resource("TCPIP::%s::INSTR" % ADDRESS)
    for meter in (socket_meter, instr):
        meter.timeout = 5000
    over_socket = run_script(socket_meter)
    over_vxi11 = run_script(instr)
    check(over_vxi11 == over_socket, "the README's script answers the same over VXI-11 as over "
          "the socket: %r" % over_vxi11)

    channel2 = rm.open_resource("TCPIP::%s::inst2::INSTR" % ADDRESS)
    channel2.timeout = 5000
    channel2.write("CORR:OFFS 7.25")
    check(channel2.query("*IDN?").split(",")[2] == "SIM0002", "inst2's *IDN? names unit 2")
    check(instr.query("SENS2:CORR:OFFS?") == channel2.query("CORR:OFFS?") and
          instr.query("SENS1:CORR:OFFS?") != channel2.query("CORR:OFFS?"),
          "inst2's channel is the bench's channel 2")
    check(channel2.query("SENS2:FREQ?;:SYST:ERR?").strip() == '-114,"Header suffix out of range"',
          "inst2 knows no channel 2 of its own")

    instr.write("BOGUS")
    check(instr.read_stb() == 4, "read_stb: an error is queued")
    instr.write("*IDN?")
    instr.clear()
    check(instr.query("SYST:ERR?").strip() == '-113,"Undefined header"',
          "clear() drops the unread answer, and the error queue stays")
    check(instr.read_stb() == 0, "read_stb: the queue is empty again")

    # One link waits for five readings while another asks *IDN? twenty times.
    slow = rm.open_resource("TCPIP::%s::INSTR" % ADDRESS)
    slow.timeout = 10000
    quick_done = []
    measured = []
    slow.write("MEAS?;MEAS?;MEAS?;MEAS?;MEAS?")
    reader = threading.Thread(target=lambda: measured.append((slow.read().strip(), time.monotonic())))
    reader.start()
    for _ in range(20):
        instr.query("*IDN?")
    quick_done.append(time.monotonic())
    reader.join(15)
    check(measured and len(measured[0][0].split(";")) == 5 and quick_done[0] < measured[0][1],
          "twenty *IDN? on one link while MEAS? waits on another: all answered first")
    for meter in (socket_meter, instr, channel2, slow):
        meter.close()


def hostile_clients(server):
    before = server.figures()
    # A record mark that promises 2 GB; one that is no RPC call; an oversized write.
    for what, payload in (("a record of 2 GB", struct.pack(">I", 0xFFFFFFF0) + b"x" * 64),
                          ("a record that is no call", rpc_call(1, 10, b"")[:4] + b"\1" * 40),
                          ("half a call, then nothing", rpc_call(2, 10, b"\0" * 8)[:20])):
        connection = socket.create_connection((ADDRESS, server.core_port))
        connection.sendall(payload)
        if what.startswith("half"):
            connection.close()
            continue
        check(closed_by_server(connection), "%s: the connection is closed" % what)
        connection.close()
    connection = socket.create_connection((ADDRESS, server.core_port))
    link = create_link(connection, 7)
    check(link is not None and link[0] == 0, "a raw client gets a link: %r" % (link,))
    # A write a little over the size told at create_link is refused; one far over it is not
    # even read.
    data = b"A" * (link[3] + 100)
    connection.sendall(rpc_call(8, 11, struct.pack(">iIIi", link[1], 1000, 0, 8) +
                                struct.pack(">I", len(data)) + data))
    results = accepted_results(read_record(connection))
    check(results is not None and struct.unpack(">i", results[:4])[0] == 5,
          "a write over the size told at create_link: parameter error")
    data = b"A" * 100000
    connection.sendall(rpc_call(9, 11, struct.pack(">iIIi", link[1], 1000, 0, 8) +
                                struct.pack(">I", len(data)) + data))
    check(closed_by_server(connection), "a write of 100 kB: the connection is closed")
    connection.close()

    # 200 links on 20 connections, eight rounds, each ended by closing the connections: 128
    # are made, the others refused (every link is in use), round after round.
    rounds = []
    for _ in range(8):
        connections = [socket.create_connection((ADDRESS, server.core_port)) for _ in range(20)]
        errors = [create_link(connection, number * 100 + index)
                  for number, connection in enumerate(connections) for index in range(10)]
        rounds.append((sum(1 for e in errors if e and e[0] == 0),
                       sum(1 for e in errors if e and e[0] == 9)))
        for connection in connections:
            connection.close()
        wait_until(lambda: server.figures()[1] <= before[1] + 2, 5)
    check(rounds == [(128, 72)] * 8, "200 links asked for in each of 8 rounds: %r made and "
          "refused" % (rounds[0],))
    check(wait_until(lambda: server.figures()[1] <= before[1] + 2, 5), "their descriptors are "
          "closed: %d before, %d after" % (before[1], server.figures()[1]))
    after = server.figures()
    # A sanitizer's allocator keeps freed memory back for a while: its figure is only told.
    sanitized = any(name in os.environ for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
    check(sanitized or after[0] - before[0] < 4096,
          "memory: %d kB before, %d kB after" % (before[0], after[0]))
    check(server.process.poll() is None, "the server runs on")


def with_rpcbind():
    daemon = start(["rpcbind", "-f", "-w"], stderr=subprocess.DEVNULL)
    check(wait_until(lambda: subprocess.run(["rpcinfo", "-p", "127.0.0.1"],
                                            capture_output=True).returncode == 0, 10),
          "rpcbind of the namespace runs")
    server = Server()

    def registered():
        listed = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True).stdout
        return "395183" in listed and str(server.core_port) in listed

    check(wait_until(registered, 5), "the core channel is registered with rpcbind")
    identity = lxi("scpi", "-a", ADDRESS, "*IDN?").strip()
    check(identity.startswith("Quenmark,Corvane Power Meter,"), "lxi through rpcbind: %r" % identity)
    server.stop()
    check(not registered(), "and withdrawn at the server's end")
    end(daemon)


def inside():
    make_network()
    import pyvisa
    rm = pyvisa.ResourceManager("@py")
    server = Server()
    clients_and_answers(server, rm)
    hostile_clients(server)
    told = "".join(server.errors)
    check(server.stop() == 0, "the server ends with status 0: %r" % told[-300:])
    with_rpcbind()
    return finish()


if __name__ == "__main__":
    if os.environ.get(INSIDE) != "1":
        sys.exit(enter_namespaces())
    try:
        sys.exit(inside())
    finally:
        end_all()
