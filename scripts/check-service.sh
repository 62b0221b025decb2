#!/usr/bin/env bash
# Checks the systemd service as far as a machine without a running systemd allows:
#   scripts/check-service.sh BUILD_DIR
# - its sandbox: `systemd-analyze security --offline=yes` rates its exposure 2.0 ("OK") or less;
# - its options: `systemd-analyze verify` of the unit under two instance names says nothing;
# - its command line: the ExecStart line, as systemd would hand it to the shell, starts the
#   built server on a simulated unit with the state directory it passes, and logs into the
#   log directory as the unit's comment shows.
# Prints one PASS or FAIL line at the end; exits non-zero on failure.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
unit="$root/packaging/zantrel-serve@.service"
probe="$1/bin/zantrel-probe"
# The most exposure the service may have (systemd's scale: 0 safe to 10 exposed; up to 2.0 is
# "OK").
max_exposure=2.0

problems=0
fail() { echo "  FAIL: $*"; problems=$((problems + 1)); }
ok() { echo "  ok:   $*"; }
finish() {
    if [ "$problems" -eq 0 ]; then echo "check-service: PASS"; exit 0; fi
    echo "check-service: FAIL ($problems problem(s))"
    exit 1
}

command -v systemd-analyze >/dev/null 2>&1 || { fail "systemd-analyze is not installed"; finish; }
[ -f "$unit" ] || { fail "no unit at $unit"; finish; }
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

# --- The sandbox ---------------------------------------------------------------------------
report="$(systemd-analyze security --offline=yes "$unit" 2>&1)"
exposure="$(sed -nE 's/.*Overall exposure level for [^:]*: ([0-9]+\.[0-9]+).*/\1/p' <<<"$report")"
if [ -z "$exposure" ]; then
    fail "systemd-analyze security gave no exposure level: $(tail -n 3 <<<"$report")"
elif awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e <= m) }'; then
    ok "exposure $exposure (at most $max_exposure)"
else
    fail "exposure $exposure is over $max_exposure; what counts against it:"
    grep '✗' <<<"$report" | sed 's/^/        /'
fi

# --- The options ---------------------------------------------------------------------------
# The installed path of the server is what the package puts there; the copies name the
# built one instead.
grep -q 'exec /usr/bin/zantrel-probe serve ' "$unit" ||
    fail "ExecStart does not start /usr/bin/zantrel-probe serve"
for instance in all SIM0001; do
    copy="$work/zantrel-serve@$instance.service"
    sed "s|/usr/bin/zantrel-probe|$probe|g" "$unit" >"$copy"
    if said="$(systemd-analyze verify "$copy" 2>&1)" && [ -z "$said" ]; then
        ok "systemd-analyze verify zantrel-serve@$instance.service"
    else
        fail "systemd-analyze verify zantrel-serve@$instance.service: $said"
    fi
done

# --- The command line ----------------------------------------------------------------------
# Runs ExecStart's line of zantrel-serve@INSTANCE as systemd does (%i replaced, $$ made $),
# in the environment systemd gives it, with OPTIONS as /etc/default would set them. Sets
# $server and $output.
start_instance() {
    local instance="$1" options="$2"
    local line
    line="$(sed -n 's/^ExecStart=//p' "$work/zantrel-serve@$instance.service")"
    line="${line//%i/$instance}"
    line="${line//\$\$/\$}"
    output="$work/$instance.out"
    mkdir -p "$work/$instance/state" "$work/$instance/log"
    # The shell's own quoting is what systemd's would be: the line is one word for sh -c.
    env -i PATH=/usr/bin:/bin ZANTREL_SIMULATE=1 \
        STATE_DIRECTORY="$work/$instance/state" LOGS_DIRECTORY="$work/$instance/log" \
        ZANTREL_SERVE_OPTIONS="$options" \
        bash -c "eval \"set -- \$1\"; exec \"\$@\"" run "$line" >"$output" 2>"$output.err" &
    server=$!
}

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
    local deadline=$((SECONDS + $2))
    until eval "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# One SCPI line to the server on $port; its answer.
ask() {
    local answer=""
    exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
    printf '%s\n' "$1" >&3
    read -r -t 5 answer <&3
    exec 3>&-
    printf '%s' "${answer%$'\r'}"
}

if [ ! -x "$probe" ]; then
    fail "no server at $probe to start (build zantrel-probe first)"
    finish
fi
for instance in all SIM0001; do
    log="$work/$instance/log/readings.csv"
    start_instance "$instance" "--listen 127.0.0.1:0 --log $log --every 0.2 --csv"
    if ! wait_for 'grep -q "^listening on 127.0.0.1:" "$output"' 10; then
        fail "zantrel-serve@$instance: the server did not start: $(cat "$output" "$output.err")"
        kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; server=""
        continue
    fi
    port="$(sed -n 's/^listening on 127.0.0.1://p' "$output")"
    # A change is remembered in the state directory the unit passes.
    answer="$(ask 'CORR:OFFS 1.5;*OPC?')"
    if [ "$answer" = 1 ] && wait_for '[ -s "$work/$instance/state/zantrel-functions.ini" ]' 5; then
        ok "zantrel-serve@$instance: serves, and remembers in \$STATE_DIRECTORY"
    else
        fail "zantrel-serve@$instance: CORR:OFFS answered '$answer'; state directory: $(ls -A "$work/$instance/state")"
    fi
    if wait_for '[ "$(wc -l <"$log" 2>/dev/null || echo 0)" -ge 3 ]' 10; then
        ok "zantrel-serve@$instance: logs into \$LOGS_DIRECTORY"
    else
        fail "zantrel-serve@$instance: no rows in $log: $(cat "$output.err")"
    fi
    kill -TERM "$server"
    if wait "$server"; then
        ok "zantrel-serve@$instance: ends with status 0 on SIGTERM"
    else
        fail "zantrel-serve@$instance: ended with status $? on SIGTERM"
    fi
    server=""
done

finish
