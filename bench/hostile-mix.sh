#!/usr/bin/env bash
# The servers of `serve --all --http` (8 simulated units) under a hostile mix on loopback, while
# two well-behaved clients go on from a host of their own (127.0.0.2): a scraper (GET /metrics
# every 100 ms over one keep-alive connection) and a SCPI poller (*IDN? every 100 ms over one
# connection). The mix, spread over the run from other loopback addresses:
#   - N HTTP connections opened and closed at once, in bursts of 100 a second apart
#     (--http-churn, 2000 unless told);
#   - M SCPI clients churning beyond the 128 slots (--scpi-clients, 500): each connects, holds
#     its connection a few seconds and closes it, 8 hosts taking turns;
#   - T HTTP heads trickling at 2 bytes/s (--trickles, 200).
# Reports each well-behaved client's requests, lost requests and latency (p50, p99, worst in
# ms), what the hostile clients met (refusals), and the server's resident memory and open
# descriptors before and after.
#
# Usage: bench/hostile-mix.sh [--probe PATH] [--seconds S] [--http-churn N] [--scpi-clients M]
#                             [--trickles T]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
probe="$root/build/bin/zantrel-probe"
seconds=30
churn=2000
scpi_clients=500
trickles=200
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --http-churn) churn="$2"; shift 2 ;;
    --scpi-clients) scpi_clients="$2"; shift 2 ;;
    --trickles) trickles="$2"; shift 2 ;;
    *) echo "usage: $0 [--probe PATH] [--seconds S] [--http-churn N] [--scpi-clients M]" \
            "[--trickles T]" >&2; exit 2 ;;
  esac
done
[ -x "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
for i in $(seq 8); do
  printf '[unit]\nserial = MIX%02d\nrate = 10\npower = sine 0 10 30\n' "$i"
done >"$work/units.sim"

ZANTREL_SIMULATE="$work/units.sim" ZANTREL_PORTS="" "$probe" serve --all \
  --listen 127.0.0.1:0 --http 127.0.0.1:0 >"$work/out" 2>"$work/err" &
server=$!
for _ in $(seq 100); do grep -q "listening for HTTP" "$work/out" 2>/dev/null && break; sleep 0.1; done
scpi="$(sed -n 's/^listening on 127.0.0.1://p' "$work/out")"
http="$(sed -n 's/^listening for HTTP on 127.0.0.1://p' "$work/out")"
sleep 1
resident() { awk '/^VmRSS:/ { print $2 }' "/proc/$server/status"; }
descriptors() { ls "/proc/$server/fd" | wc -l; }
rss_before="$(resident)"
fds_before="$(descriptors)"

status=0
/usr/bin/python3 - "$scpi" "$http" "$seconds" "$churn" "$scpi_clients" "$trickles" <<'PYTHON' ||
import socket, sys, threading, time
scpi, http, seconds, churn, scpi_clients, trickles = (int(a) if i != 2 else float(a)
                                                      for i, a in enumerate(sys.argv[1:]))
end = time.monotonic() + seconds
GOOD = "127.0.0.2"
figures = {"refused_http": 0, "refused_scpi": 0, "trickles_refused": 0}
lock = threading.Lock()

def connect(port, host, timeout=5):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((host, 0))
    s.connect(("127.0.0.1", port))
    return s

def read_response(s, inbox):
    while b"\r\n\r\n" not in inbox[0]:
        more = s.recv(65536)
        if not more:
            raise ConnectionError("closed")
        inbox[0] += more
    head, rest = inbox[0].split(b"\r\n\r\n", 1)
    size = 0
    for line in head.split(b"\r\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            size = int(line.split(b":")[1])
    while len(rest) < size:
        more = s.recv(65536)
        if not more:
            raise ConnectionError("closed")
        rest += more
    inbox[0] = rest[size:]
    return int(head[9:12])

def scraper(result):
    s, inbox = None, [b""]
    while time.monotonic() < end:
        began = time.monotonic()
        try:
            if s is None:
                s, inbox = connect(http, GOOD), [b""]
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            ok = read_response(s, inbox) == 200
        except OSError:
            ok, s = False, None
        result.append((ok, time.monotonic() - began))
        time.sleep(max(0.0, 0.1 - (time.monotonic() - began)))

def poller(result):
    s = answers = None
    while time.monotonic() < end:
        began = time.monotonic()
        try:
            if s is None:
                s = connect(scpi, GOOD)
                answers = s.makefile("rb")
            s.sendall(b"*IDN?\n")
            ok = answers.readline().startswith(b"Quenmark,")
        except OSError:
            ok, s = False, None
        result.append((ok, time.monotonic() - began))
        time.sleep(max(0.0, 0.1 - (time.monotonic() - began)))

def http_churn():
    # In bursts of 100 as fast as they go, a second apart.
    for i in range(churn):
        try:
            connect(http, "127.0.0.1", 2).close()
        except OSError:
            pass
        if i % 100 == 99:
            time.sleep(1.0)

def scpi_churn(host_index, count):
    host = "127.0.0.%d" % (10 + host_index)
    held = []
    for i in range(count):
        try:
            s = connect(scpi, host, 2)
            s.settimeout(0.05)
            try:
                if s.recv(1) == b"":
                    with lock:
                        figures["refused_scpi"] += 1
            except socket.timeout:
                pass
            held.append(s)
        except OSError:
            pass
        if len(held) > 40:
            held.pop(0).close()
        time.sleep(max(0.0, (end - time.monotonic()) / max(1, count - i)) * 0.5)
    for s in held:
        s.close()

def trickle(index):
    host = "127.0.0.%d" % (30 + index % 4)
    time.sleep(index * seconds / max(1, trickles) * 0.5)
    try:
        with connect(http, host, 0.5) as s:
            for byte in b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100:
                if time.monotonic() > end:
                    return
                s.sendall(bytes([byte]))
                try:
                    answer = s.recv(64)
                    if answer.startswith(b"HTTP/1.1 503"):
                        with lock:
                            figures["trickles_refused"] += 1
                    return  # answered (408 or 503) or closed
                except socket.timeout:
                    pass
    except OSError:
        pass

scrapes, polls = [], []
threads = [threading.Thread(target=scraper, args=(scrapes,)),
           threading.Thread(target=poller, args=(polls,)),
           threading.Thread(target=http_churn)]
threads += [threading.Thread(target=scpi_churn, args=(h, scpi_clients // 8 + (h < scpi_clients % 8)))
            for h in range(8)]
threads += [threading.Thread(target=trickle, args=(i,)) for i in range(trickles)]
for t in threads:
    t.start()
for t in threads:
    t.join()

def report(name, results):
    times = sorted(t * 1000 for ok, t in results if ok)
    lost = sum(1 for ok, _ in results if not ok)
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] if times else float("nan")
    print("%-8s %5d requests, %d lost; p50 %.1f ms, p99 %.1f ms, worst %.1f ms"
          % (name, len(results), lost, pick(0.5), pick(0.99), times[-1] if times else float("nan")))
    return lost

lost = report("scraper", scrapes) + report("poller", polls)
print("hostile: %d HTTP connects and closes, %d SCPI clients (%d closed at once), %d trickling "
      "heads (%d answered 503)" % (churn, scpi_clients, figures["refused_scpi"], trickles,
                                   figures["trickles_refused"]))
sys.exit(1 if lost else 0)
PYTHON
  status=$?
sleep 2
echo "server: resident ${rss_before} KiB before, $(resident) KiB after; descriptors ${fds_before} before, $(descriptors) after"
echo "refusals told on standard error: $(grep -c 'refused' "$work/err" || true) lines (at most one of a kind per 10 s)"
kill "$server"
wait "$server" 2>/dev/null || true
server=""
exit $status
