#!/usr/bin/env bash
# The HTTP front end of `serve --http`, as a Prometheus server and a browser meet it:
#   - scrape: GET /metrics over one keep-alive connection, one request every 10 ms for S
#     seconds, while 8 simulated units stream R readings/s each (213 unless told: as fast as
#     a unit's line carries them, the load that most often keeps the server busy when a
#     scrape comes): p50, p99 and worst in ms;
#   - page: the server's CPU (share of one core) with one unit at 10 readings/s, with no HTTP
#     client and with one live page open (GET / once, then the page's event stream /events
#     read as it comes, as a browser does), and the difference. Each run measures both, in
#     turns (which comes first alternates), so a swing in the machine's system-call cost
#     hits both alike; the calmest run is the one with the least CPU without a client.
# Each figure is the median over the runs, the smallest and largest in brackets. With several
# --probe options, each run measures every program in turn, so a change is compared with the
# program before it under the same load.
#
# Usage: bench/http-front-end.sh [--probe PATH]... [--runs N] [--seconds S] [--rate R]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
probes=()
runs=3
seconds=20
units=8
rate=213
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probes+=("$2"); shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    *) echo "usage: $0 [--probe PATH]... [--runs N] [--seconds S] [--rate R]" >&2; exit 2 ;;
  esac
done
[ ${#probes[@]} -gt 0 ] || probes=("$root/build/bin/zantrel-probe")
for probe in "${probes[@]}"; do
  [ -x "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
done
work="$(mktemp -d)"
started=()  # every process the script started and has not seen end
finish() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
ticks="$(getconf CLK_TCK)"

source "$root/bench/summarise.sh"

: >"$work/bench.sim"
for _ in $(seq "$units"); do
  printf '[unit]\nrate = %s\n' "$rate" >>"$work/bench.sim"
done
printf '[unit]\nrate = 10\n' >"$work/unit.sim"

cpu_ticks() { cut -d' ' -f14,15 "/proc/$1/stat" | awk '{ print $1 + $2 }'; }

forget() {
  local kept=() pid
  for pid in "${started[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  started=("${kept[@]+"${kept[@]}"}")
}

# Starts `probe serve --http` on simulation file `sim` with `options`; sets $server and
# $http_port.
start_server() {
  local probe="$1" sim="$2"; shift 2
  ZANTREL_SIMULATE="$sim" ZANTREL_PORTS="" "$probe" serve --listen 127.0.0.1:0 \
    --http 127.0.0.1:0 "$@" >"$work/out" 2>"$work/err" &
  server=$!
  started+=("$server")
  for _ in $(seq 150); do
    grep -q 'listening for HTTP' "$work/out" 2>/dev/null && break
    sleep 0.1
  done
  http_port="$(sed -n 's/^listening for HTTP on 127.0.0.1://p' "$work/out")"
  [ -n "$http_port" ] || { echo "the server did not start:" >&2; cat "$work/err" >&2; exit 1; }
}

stop_server() {
  kill "$server"; wait "$server" 2>/dev/null || true
  forget "$server"
  server=""
}

# The clients replace the shell they run in: each runs in the background (in a subshell of
# its own), so that its process id is the one the trap ends.

# Runs a client in the background and waits for it.
run_client() {
  "$@" &
  local client=$!
  started+=("$client")
  wait "$client"
  forget "$client"
}

# GET /metrics every 10 ms for `seconds` over one keep-alive connection; prints
# "p50 p99 worst" in ms and the number of scrapes.
scrape_client() {
  exec /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import http.client, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
# The first answer, which opens the connection, is not counted.
connection.request("GET", "/metrics")
connection.getresponse().read()
times = []
deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    started = time.perf_counter()
    connection.request("GET", "/metrics")
    response = connection.getresponse()
    body = response.read()
    times.append(time.perf_counter() - started)
    if response.status != 200 or b"zantrel_power_dbm{" not in body or response.will_close:
        sys.exit("unexpected answer to GET /metrics: %d, %d bytes" % (response.status, len(body)))
    time.sleep(0.01)
connection.close()
times.sort()
print("%.3f %.3f %.3f %d" % (times[len(times) // 2] * 1000,
                             times[min(len(times) - 1, int(len(times) * 0.99))] * 1000,
                             times[-1] * 1000, len(times)))
PYTHON
}

# The live page, as a browser keeps it: GET / once, then the event stream on the same
# connection, read as it comes for `seconds`. Touches `ready` once the first event is in;
# prints the events taken per second after it.
page_client() {
  exec /usr/bin/python3 - "$1" "$2" "$3" <<'PYTHON'
import http.client, sys, time
port, seconds, ready = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
connection.request("GET", "/")
page = connection.getresponse().read()
if b'EventSource("/events")' not in page:
    sys.exit("the page does not open /events")
connection.request("GET", "/events", headers={"Accept": "text/event-stream"})
stream = connection.getresponse()
if stream.status != 200:
    sys.exit("GET /events: %d" % stream.status)
events = -1  # the first event opens the stream
deadline = None
while deadline is None or time.monotonic() < deadline:
    line = stream.readline()
    if not line:
        sys.exit("the event stream ended")
    if line.startswith(b"data:"):
        events += 1
        if deadline is None:
            open(ready, "w").close()
            first = time.monotonic()
            deadline = first + seconds
print("%.1f" % (events / (time.monotonic() - first)))
PYTHON
}

# The server's CPU over `seconds` as a share of one core, appended to file `into`.
measure_cpu() {
  local before after
  before="$(cpu_ticks "$server")"
  sleep "$seconds"
  after="$(cpu_ticks "$server")"
  awk -v u="$((after - before))" -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "%.2f\n", 100 * u / t / s }' >>"$1"
}

measure_idle() {
  sleep 1
  measure_cpu "$work/idle-$index"
}

measure_page() {
  local ready="$work/ready" client
  rm -f "$ready"
  # Open for a second before the window, and a second after it.
  page_client "$http_port" "$((seconds + 2))" "$ready" >"$work/events" &
  client=$!
  started+=("$client")
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
  [ -e "$ready" ] || { echo "the live page did not open" >&2; exit 1; }
  sleep 1
  measure_cpu "$work/page-$index"
  wait "$client"
  forget "$client"
  cat "$work/events" >>"$work/events-$index"
}

for run in $(seq "$runs"); do
  for index in "${!probes[@]}"; do
    probe="${probes[$index]}"
    start_server "$probe" "$work/bench.sim" --all
    sleep 1  # start-up
    run_client scrape_client "$http_port" "$seconds" >>"$work/scrape-$index"
    stop_server

    start_server "$probe" "$work/unit.sim"
    sleep 1
    if [ $((run % 2)) -eq 1 ]; then
      measure_idle
      measure_page
    else
      measure_page
      measure_idle
    fi
    stop_server
    idle="$(tail -n1 "$work/idle-$index")"
    page="$(tail -n1 "$work/page-$index")"
    echo "$run $idle $page" >>"$work/cpu-$index"
    echo "run $run, $probe: /metrics p50/p99/worst ms (and scrapes):" \
         "$(tail -n1 "$work/scrape-$index");" \
         "CPU no client ${idle}%, live page ${page}% ($(tail -n1 "$work/events-$index") events/s)"
  done
done

# The median and spread of field `field` of file `file`.
field() { cut -d' ' -f"$1" "$2" | summarise; }

echo
for index in "${!probes[@]}"; do
  probe="${probes[$index]}"
  scrape="$work/scrape-$index"
  cpu="$work/cpu-$index"
  echo "== $probe"
  echo "GET /metrics, $units units at $rate readings/s, p50 (ms):   $(field 1 "$scrape")"
  echo "GET /metrics, $units units at $rate readings/s, p99 (ms):   $(field 2 "$scrape")"
  echo "GET /metrics, $units units at $rate readings/s, worst (ms): $(field 3 "$scrape")"
  echo "server CPU, 1 unit at 10 readings/s, no client (% of one core):     $(field 2 "$cpu")"
  echo "server CPU, 1 unit at 10 readings/s, live page open (% of one core): $(field 3 "$cpu")"
  echo "what the live page costs (% of one core, page minus no client):" \
       "     $(awk '{ printf "%.2f\n", $3 - $2 }' "$cpu" | summarise)"
  awk -v t="$ticks" -v s="$seconds" 'BEGIN {
    printf "(CPU is counted in ticks: one is %.2f%% of one core over a window)\n", 100 / t / s }'
  sort -g -k2 "$cpu" | head -n1 | awk '{
    printf "calmest run (least CPU without a client): run %d, no client %s%%, page %s%%, cost %.2f%%\n",
           $1, $2, $3, $3 - $2 }'
done
