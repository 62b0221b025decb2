#!/usr/bin/env bash
# The SCPI server with a bench of units, as a rack runs it for hours:
#   - CPU: share of one core used by `serve --all` with 8 simulated units streaming 213
#     readings/s each and no client;
#   - stall: `*IDN?` round trips (p50, p99, worst) from one client every 50 ms while another
#     client sends `FREQ 915MHZ;*OPC?` over and over to a unit that answers 700 ms late;
#   - memory: resident set size of the 8-unit server sampled every 10 s over a long run
#     (first sample, last, largest, growth).
# Each figure is the median over the runs, the smallest and largest in brackets. With several
# --probe options, each run measures every program in turn, so a change is compared with the
# program before it under the same load (a program without --all is measured for the stall
# only).
#
# Usage: bench/scpi-serve-all.sh [--probe PATH]... [--runs N] [--seconds S]
#                                [--memory-minutes M] [--units N] [--rate R]
# (--runs 0: the memory run alone.)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
probes=()
runs=3
seconds=20
memory_minutes=5
units=8
rate=213
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probes+=("$2"); shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --memory-minutes) memory_minutes="$2"; shift 2 ;;
    --units) units="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    *) echo "usage: $0 [--probe PATH]... [--runs N] [--seconds S] [--memory-minutes M]" \
            "[--units N] [--rate R]" >&2; exit 2 ;;
  esac
done
[ ${#probes[@]} -gt 0 ] || probes=("$root/build/bin/zantrel-probe")
for probe in "${probes[@]}"; do
  [ -x "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
done
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
ticks="$(getconf CLK_TCK)"

source "$root/bench/summarise.sh"

: >"$work/bench.sim"
for _ in $(seq "$units"); do
  printf '[unit]\nrate = %s\n' "$rate" >>"$work/bench.sim"
done
printf '[unit]\nreply-delay = 700\n' >"$work/slow.sim"

cpu_ticks() { cut -d' ' -f14,15 "/proc/$1/stat" | awk '{ print $1 + $2 }'; }
rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }
has_all() { "$1" serve --help 2>/dev/null | grep -q -- '--all'; }

# Starts `probe serve` on simulation file `sim` with `options`; sets $server and $port.
start_server() {
  local probe="$1" sim="$2"; shift 2
  ZANTREL_SIMULATE="$sim" ZANTREL_PORTS="" "$probe" serve --listen 127.0.0.1:0 "$@" \
    >"$work/out" 2>"$work/err" &
  server=$!
  for _ in $(seq 150); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
  port="$(sed -n 's/^listening on 127.0.0.1://p' "$work/out")"
  [ -n "$port" ] || { echo "the server did not start:" >&2; cat "$work/err" >&2; exit 1; }
}

stop_server() {
  kill "$server"; wait "$server" 2>/dev/null || true
  server=""
}

# `*IDN?` round trips while another client keeps a slow unit's setup going; prints
# "p50 p99 worst" in ms and the number of setups done.
stall_client() {
  /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import socket, sys, threading, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
stop = threading.Event()
setups = [0]

def connect():
    connection = socket.create_connection(("127.0.0.1", port), timeout=10)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection, connection.makefile("rb")

def set_frequency():
    connection, answers = connect()
    with connection:
        while not stop.is_set():
            connection.sendall(b"FREQ 915MHZ;*OPC?\n")
            if answers.readline() == b"1\n":
                setups[0] += 1

setter = threading.Thread(target=set_frequency)
setter.start()
time.sleep(0.2)  # the first setup is with the unit
times = []
connection, answers = connect()
with connection:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        started = time.perf_counter()
        connection.sendall(b"*IDN?\n")
        answers.readline()
        times.append(time.perf_counter() - started)
        time.sleep(0.05)
stop.set()
setter.join()
times.sort()
print("%.3f %.3f %.3f %d" % (times[len(times) // 2] * 1000,
                             times[min(len(times) - 1, int(len(times) * 0.99))] * 1000,
                             times[-1] * 1000, setups[0]))
PYTHON
}

for run in $(seq "$runs"); do
  for index in "${!probes[@]}"; do
    probe="${probes[$index]}"
    if has_all "$probe"; then
      start_server "$probe" "$work/bench.sim" --all
      sleep 3  # start-up and connections
      before="$(cpu_ticks "$server")"
      sleep "$seconds"
      after="$(cpu_ticks "$server")"
      stop_server
      awk -v u="$((after - before))" -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%.2f\n", 100 * u / t / s }' >>"$work/cpu-$index"
      cpu="CPU $(tail -n1 "$work/cpu-$index")% with $units units at $rate/s;"
    else
      cpu=""
    fi
    start_server "$probe" "$work/slow.sim"
    sleep 1
    stall_client "$port" "$seconds" >>"$work/stall-$index"
    stop_server
    echo "run $run, $probe: $cpu *IDN? p50/p99/worst ms during setups (and setups):" \
         "$(tail -n1 "$work/stall-$index")"
  done
done

# The memory run: one long run per program that serves several units.
for index in "${!probes[@]}"; do
  probe="${probes[$index]}"
  has_all "$probe" || continue
  start_server "$probe" "$work/bench.sim" --all
  samples="$(awk -v m="$memory_minutes" 'BEGIN { n = int(m * 6 + 0.5); print n < 1 ? 1 : n }')"
  : >"$work/rss-$index"
  for _ in $(seq "$samples"); do
    sleep "$(awk -v m="$memory_minutes" -v n="$samples" 'BEGIN { print m * 60 / n }')"
    rss_kb "$server" >>"$work/rss-$index"
  done
  stop_server
done

echo
for index in "${!probes[@]}"; do
  probe="${probes[$index]}"
  echo "== $probe"
  if [ -s "$work/cpu-$index" ]; then
    echo "server CPU, $units units at $rate readings/s, no client (% of one core):" \
         "$(summarise <"$work/cpu-$index")"
  fi
  if [ -s "$work/stall-$index" ]; then
    echo "*IDN? round trip during a slow unit's setups, p50 (ms):   $(cut -d' ' -f1 "$work/stall-$index" | summarise)"
    echo "*IDN? round trip during a slow unit's setups, p99 (ms):   $(cut -d' ' -f2 "$work/stall-$index" | summarise)"
    echo "*IDN? round trip during a slow unit's setups, worst (ms): $(cut -d' ' -f3 "$work/stall-$index" | summarise)"
    echo "setups completed meanwhile:                              $(cut -d' ' -f4 "$work/stall-$index" | summarise)"
  fi
  if [ -s "$work/rss-$index" ]; then
    awk -v m="$memory_minutes" '
      NR == 1 { first = $1; most = $1 }
      { last = $1; if ($1 > most) most = $1 }
      END { printf "resident memory over %s min (KiB): first %d, last %d, largest %d, growth %d\n",
                   m, first, last, most, last - first }' "$work/rss-$index"
    echo "resident memory samples (KiB): $(tr '\n' ' ' <"$work/rss-$index")"
  fi
done
