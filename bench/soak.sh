#!/usr/bin/env bash
# A soak run, as a unit on a transmitter site or in a soak rack is watched for weeks:
# `serve --all --http --log --rotate` with 8 simulated units streaming 213 readings/s, a
# Prometheus-like scraper (/metrics every second), a SCPI poller (FETC? every 100 ms) and a
# low-rate mix of hostile clients (connections opened and dropped, a head that trickles, a
# malformed request, a SCPI client that never reads), for a given time. Every minute it
# samples the server's resident memory, descriptors, threads and CPU; at the end it counts
# the rows of every log file (compressed ones too) against the rows the period's schedule
# owes, and tells what the scraper and the poller lost, and when the whole machine stood
# still (a virtual machine paused by its host writes no rows, and the logger skips what it
# owes from more than a second back rather than write stale readings).
#
# Usage: bench/soak.sh [--probe PATH] [--minutes M] [--units N] [--rate R] [--every SECONDS]
#                      [--rotate SIZE]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
probe="$root/build/bin/zantrel-probe"
minutes=60
units=8
rate=213
every=0.1
rotate=1M
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --units) units="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --every) every="$2"; shift 2 ;;
    --rotate) rotate="$2"; shift 2 ;;
    *) echo "usage: $0 [--probe PATH] [--minutes M] [--units N] [--rate R] [--every S]" \
            "[--rotate SIZE]" >&2; exit 2 ;;
  esac
done
[ -x "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'kill "$server" "$clients" 2>/dev/null || true; rm -rf "$work"' EXIT
for i in $(seq "$units"); do
  printf '[unit]\nserial = SOAK%02d\nrate = %s\npower = sine 0 10 30\n' "$i" "$rate"
done >"$work/units.sim"

ZANTREL_SIMULATE="$work/units.sim" ZANTREL_PORTS="" "$probe" serve --all \
  --listen 127.0.0.1:0 --http 127.0.0.1:0 --log "$work/logs/soak.csv" --every "$every" --csv \
  --rotate "$rotate" --keep 100000 --compress >"$work/out" 2>"$work/err" &
server=$!
mkdir -p "$work/logs"
for _ in $(seq 100); do grep -q "listening for HTTP" "$work/out" 2>/dev/null && break; sleep 0.1; done
scpi="$(sed -n 's/^listening on 127.0.0.1://p' "$work/out")"
http="$(sed -n 's/^listening for HTTP on 127.0.0.1://p' "$work/out")"
started="$(date +%s.%N)"
ticks="$(getconf CLK_TCK)"

# The clients, for the whole run, in one Python process of their own threads.
/usr/bin/python3 - "$scpi" "$http" "$minutes" >"$work/clients" <<'PYTHON' &
import http.client, socket, sys, threading, time
scpi, port, minutes = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
end = time.monotonic() + minutes * 60
counts = {"scrapes": 0, "scrapes_lost": 0, "polls": 0, "polls_lost": 0, "hostile": 0}

def scraper():
    while time.monotonic() < end:
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            connection.request("GET", "/metrics")
            ok = connection.getresponse().status == 200
            connection.close()
        except OSError:
            ok = False
        counts["scrapes"] += 1
        counts["scrapes_lost"] += not ok
        time.sleep(1)

def poller():
    connection = None
    while time.monotonic() < end:
        try:
            if connection is None:
                connection = socket.create_connection(("127.0.0.1", scpi), timeout=5)
                answers = connection.makefile("rb")
            connection.sendall(b"FETC?\n")
            ok = answers.readline().endswith(b"\n")
        except OSError:
            ok, connection = False, None
        counts["polls"] += 1
        counts["polls_lost"] += not ok
        time.sleep(0.1)

def hostile():
    deaf = []
    while time.monotonic() < end:
        for _ in range(20):  # connections opened and dropped
            try:
                socket.create_connection(("127.0.0.1", port), timeout=2).close()
                socket.create_connection(("127.0.0.1", scpi), timeout=2).close()
            except OSError:
                pass
        try:  # a head that trickles, then a malformed request
            with socket.create_connection(("127.0.0.1", port), timeout=15) as trickle:
                for byte in b"GET /metrics HTTP/1.1\r\n":
                    trickle.sendall(bytes([byte]))
                    time.sleep(0.2)
            with socket.create_connection(("127.0.0.1", port), timeout=5) as bad:
                bad.sendall(b"GARBAGE\r\n\r\n")
                bad.recv(1024)
        except OSError:
            pass
        try:  # a SCPI client that asks and never reads, kept for a while
            never = socket.create_connection(("127.0.0.1", scpi), timeout=5)
            never.sendall(b"*IDN?\n" * 200)
            deaf.append(never)
            if len(deaf) > 5:
                deaf.pop(0).close()
        except OSError:
            pass
        counts["hostile"] += 1
        time.sleep(10)

stalls = []  # (when, seconds): the whole machine stood still (host pause, snapshot)

def stall_watch():
    # A tenth of a second's sleep that ends a second or more late: nothing on this machine
    # ran in between, the server's logger included.
    while time.monotonic() < end:
        before = time.monotonic()
        time.sleep(0.1)
        late = time.monotonic() - before - 0.1
        if late >= 1:
            stalls.append((time.strftime("%H:%M:%S", time.gmtime(time.time() - late)), late))

threads = [threading.Thread(target=f) for f in (scraper, poller, hostile, stall_watch)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(" ".join("%s=%d" % item for item in counts.items()))
print("machine stood still %d times, %.1f s in all%s" % (len(stalls), sum(s for _, s in stalls),
      "".join("; %.1f s at %s UTC" % (s, when) for when, s in stalls[:5])))
PYTHON
clients=$!

echo "started at $(date -u +%T) UTC"
# One sample a minute: minutes since the start, resident KiB, descriptors, threads, CPU %.
previous="$(cut -d' ' -f14,15 "/proc/$server/stat" | awk '{ print $1 + $2 }')"
for minute in $(seq "$minutes"); do
  sleep 60
  kill -0 "$server" 2>/dev/null || { echo "soak: the server ended"; cat "$work/err"; exit 1; }
  now="$(cut -d' ' -f14,15 "/proc/$server/stat" | awk '{ print $1 + $2 }')"
  rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$server/status")"
  fds="$(ls "/proc/$server/fd" | wc -l)"
  threads="$(awk '/^Threads:/ { print $2 }' "/proc/$server/status")"
  cpu="$(awk -v u="$((now - previous))" -v t="$ticks" 'BEGIN { printf "%.1f", 100 * u / t / 60 }')"
  previous="$now"
  echo "$minute $rss $fds $threads $cpu" | tee -a "$work/samples"
done
wait "$clients" || true
kill "$server"
wait "$server" 2>/dev/null || true
ended="$(date +%s.%N)"

# Rows of every file, header lines left out; the schedule owes one a period.
rows=0
files=0
for file in "$work"/logs/soak*; do
  files=$((files + 1))
  count="$(if [[ "$file" == *.gz ]]; then zcat "$file"; else cat "$file"; fi |
           grep -vc '^time_utc' || true)"
  rows=$((rows + count))
done
owed="$(awk -v s="$started" -v e="$ended" -v p="$every" 'BEGIN { printf "%d", (e - s) / p }')"

echo "== soak: $units units at $rate readings/s, $minutes min"
echo "minute rss_kib fds threads cpu%"
cat "$work/samples"
awk 'NR == 1 || NR == 10 { v[NR] = $2 } END {
  if (NR >= 10) printf "resident memory: %d KiB at 10 min, %d KiB at the end (%+d KiB)\n",
                        v[10], last, last - v[10] } { last = $2 }' "$work/samples"
echo "log: $files files, $rows rows, $owed periods from start to end"
# Where rows are missing: gaps of more than a period and a half between consecutive rows,
# across the files in the order they were written.
/usr/bin/python3 - "$every" "$work"/logs/soak* <<'PYTHON'
import datetime, gzip, sys
period = float(sys.argv[1])
times = []
for name in sorted(sys.argv[2:]):
    opener = gzip.open if name.endswith(".gz") else open
    with opener(name, "rt") as rows:
        for row in rows:
            if not row.startswith("time_utc"):
                times.append(datetime.datetime.fromisoformat(row.split(",", 1)[0].rstrip("Z")))
times.sort()
gaps = [(b - a).total_seconds() for a, b in zip(times, times[1:])]
late = [(gap, a) for gap, a in zip(gaps, times) if gap > 1.5 * period]
print("row gaps over 1.5 periods: %d, rows missing in them: %d, longest gap %.3f s"
      % (len(late), sum(round(gap / period) - 1 for gap, _ in late), max(gaps, default=0)))
# A row written late carries the latest reading, which the row before it may carry too.
print("rows that repeat the reading of the row before: %d" % sum(gap == 0 for gap in gaps))
for gap, at in sorted(late, reverse=True)[:5]:
    print("  gap of %.3f s after %s UTC" % (gap, at.isoformat(timespec="milliseconds")))
PYTHON
echo "clients: $(head -n 1 "$work/clients")"
tail -n +2 "$work/clients"
echo "server's notices: $(wc -l <"$work/err") lines"
sed 's/^/  /' "$work/err"
