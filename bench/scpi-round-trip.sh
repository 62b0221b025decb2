#!/usr/bin/env bash
# The SCPI server as a test rack meets it: `FETC?` round trips from 1 and from 8 clients at
# once (p50 and p99 over every query), and the server's CPU use at 10 frames/s with no
# client. A simulated unit streams the readings. Medians over the runs, the smallest and
# largest in brackets.
#
# Usage: bench/scpi-round-trip.sh [--probe PATH] [--runs N] [--queries N] [--seconds S]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
probe="$root/build/bin/zantrel-probe"
runs=3
queries=2000
seconds=20
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --queries) queries="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    *) echo "usage: $0 [--probe PATH] [--runs N] [--queries N] [--seconds S]" >&2; exit 2 ;;
  esac
done
[ -x "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '[unit]\nrate = 10\n' >"$work/unit.sim"
ticks="$(getconf CLK_TCK)"

source "$root/bench/summarise.sh"

for run in $(seq "$runs"); do
  ZANTREL_SIMULATE="$work/unit.sim" ZANTREL_PORTS="" "$probe" serve --listen 127.0.0.1:0 \
    >"$work/out" 2>"$work/err" &
  server=$!
  for _ in $(seq 100); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
  port="$(sed -n 's/^listening on 127.0.0.1://p' "$work/out")"
  sleep 1
  before="$(cut -d' ' -f14,15 "/proc/$server/stat" | awk '{ print $1 + $2 }')"
  sleep "$seconds"
  after="$(cut -d' ' -f14,15 "/proc/$server/stat" | awk '{ print $1 + $2 }')"
  awk -v u="$((after - before))" -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "%.2f\n", 100 * u / t / s }' >>"$work/cpu"
  /usr/bin/python3 - "$port" "$queries" >>"$work/latency" <<'PYTHON'
import socket, sys, threading, time
port, queries = int(sys.argv[1]), int(sys.argv[2])

def client(times, count):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        answers = connection.makefile("rb")
        for _ in range(count):
            started = time.perf_counter()
            connection.sendall(b"FETC?\n")
            answers.readline()
            times.append(time.perf_counter() - started)

def percentiles(times):
    times.sort()
    return times[len(times) // 2] * 1000, times[min(len(times) - 1, int(len(times) * 0.99))] * 1000

alone = []
client(alone, queries)
together = []
threads = [threading.Thread(target=client, args=(together, queries // 8)) for _ in range(8)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print("%.3f %.3f %.3f %.3f" % (percentiles(alone) + percentiles(together)))
PYTHON
  kill "$server"; wait "$server" 2>/dev/null || true
  echo "run $run: CPU $(tail -n1 "$work/cpu")% at 10 frames/s;" \
       "FETC? p50/p99 ms, 1 client and 8 clients: $(tail -n1 "$work/latency")"
done
echo
echo "server CPU at 10 frames/s, no client (% of one core): $(summarise <"$work/cpu")"
echo "FETC? round trip, 1 client, p50 (ms):  $(cut -d' ' -f1 "$work/latency" | summarise)"
echo "FETC? round trip, 1 client, p99 (ms):  $(cut -d' ' -f2 "$work/latency" | summarise)"
echo "FETC? round trip, 8 clients, p50 (ms): $(cut -d' ' -f3 "$work/latency" | summarise)"
echo "FETC? round trip, 8 clients, p99 (ms): $(cut -d' ' -f4 "$work/latency" | summarise)"
