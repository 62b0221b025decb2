#!/usr/bin/env bash
# The meter as a VXI-11 instrument, in a network namespace of its own (the portmapper takes
# port 111 there, nowhere else):
# - `*IDN?` round trips on one VXI-11 link (PyVISA, TCPIP::127.0.0.1::INSTR) while another
#   link waits in MEAS? on a unit that reads once a second: p50, p99 and worst over every query;
# - `lxi benchmark` over VXI-11 and over the raw socket: requests per second.
# Medians over the runs, the smallest and largest in brackets. Run as root (the namespace).
#
# Usage: bench/vxi11-links.sh [--probe PATH] [--runs N] [--queries N] [--count N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
probe="$root/build/bin/zantrel-probe"
runs=3
queries=2000
count=2000
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --queries) queries="$2"; shift 2 ;;
    --count) count="$2"; shift 2 ;;
    *) echo "usage: $0 [--probe PATH] [--runs N] [--queries N] [--count N]" >&2; exit 2 ;;
  esac
done
[ -x "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
for tool in unshare ip lxi; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
if [ "$(id -u)" -ne 0 ] || ! unshare --net true 2>/dev/null; then
  echo "skipped: needs a network namespace of its own (run as root)"
  exit 77
fi

# Inside the namespace: the runs themselves.
if [ "${ZANTREL_VXI11_BENCH_INSIDE:-}" != 1 ]; then
  exec env ZANTREL_VXI11_BENCH_INSIDE=1 unshare --net --fork --kill-child \
    bash "$0" --probe "$probe" --runs "$runs" --queries "$queries" --count "$count"
fi
ip link set lo up
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '[unit]\nrate = 1\n' >"$work/slow.sim"
source "$root/bench/summarise.sh"

for run in $(seq "$runs"); do
  ZANTREL_SIMULATE="$work/slow.sim" ZANTREL_PORTS="" "$probe" serve --listen 127.0.0.1:0 --vxi11 \
    >"$work/out" 2>"$work/err" &
  server=$!
  for _ in $(seq 100); do grep -q "listening for VXI-11" "$work/out" 2>/dev/null && break; sleep 0.1; done
  port="$(sed -n 's/^listening on 127.0.0.1://p' "$work/out")"
  /usr/bin/python3 - "$queries" >"$work/python-out" <<'PYTHON'
import sys, threading, time
import pyvisa
queries = int(sys.argv[1])
rm = pyvisa.ResourceManager("@py")
waiting = rm.open_resource("TCPIP::127.0.0.1::INSTR")
quick = rm.open_resource("TCPIP::127.0.0.1::INSTR")
waiting.timeout = quick.timeout = 10000
done = threading.Event()

def measure():
    while not done.is_set():
        waiting.query("MEAS?")  # waits for the next reading, up to a second

measuring = threading.Thread(target=measure)
measuring.start()
time.sleep(0.2)
times = []
for _ in range(queries):
    started = time.perf_counter()
    quick.query("*IDN?")
    times.append(time.perf_counter() - started)
done.set()
measuring.join()
waiting.close()
quick.close()
times.sort()
print("figures %.3f %.3f %.3f" % (times[len(times) // 2] * 1000,
                          times[min(len(times) - 1, int(len(times) * 0.99))] * 1000,
                          times[-1] * 1000))
PYTHON
  sed -n 's/^figures //p' "$work/python-out" >>"$work/latency"
  lxi benchmark -a 127.0.0.1 -c "$count" | sed -n 's/.*Result: *\([0-9.]*\) requests\/second.*/\1/p' \
    >>"$work/vxi11"
  lxi benchmark -a 127.0.0.1 -p "$port" -r -c "$count" |
    sed -n 's/.*Result: *\([0-9.]*\) requests\/second.*/\1/p' >>"$work/raw"
  kill "$server"; wait "$server" 2>/dev/null || true
  server=""
done

echo "== VXI-11, $runs runs"
column() { cut -d' ' -f"$1" "$work/latency" | summarise; }
echo "*IDN? beside a waiting MEAS?, ms: p50 $(column 1), p99 $(column 2), worst $(column 3)"
echo "lxi benchmark ($count requests), requests/s: VXI-11 $(summarise <"$work/vxi11")," \
  "raw socket $(summarise <"$work/raw")"
