#!/usr/bin/env bash
# Checks the Prometheus alert rules the package ships:  scripts/check-monitoring.sh
# - `promtool check rules`: they are valid rules;
# - `promtool test rules`: each alert fires and stays quiet where it should
#   (tests/packaging/zantrel.rules.test.yml), and the tests have a firing and a quiet case
#   for every alert the file holds.
# (The dashboard is checked against a running server by the test packaging_monitoring_files.)
# Prints one PASS or FAIL line at the end; exits non-zero on failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rules="$root/packaging/monitoring/zantrel.rules.yml"
tests="$root/tests/packaging/zantrel.rules.test.yml"

problems=0
fail() { echo "  FAIL: $*"; problems=$((problems + 1)); }
ok() { echo "  ok:   $*"; }

if ! command -v promtool >/dev/null 2>&1; then
    fail "promtool is not installed (Debian: prometheus)"
else
    if said="$(promtool check rules "$rules" 2>&1)"; then
        ok "promtool check rules: $(grep -o '[0-9]* rules found' <<<"$said")"
    else
        fail "promtool check rules: $said"
    fi
    if said="$(cd "$(dirname "$tests")" && promtool test rules "$(basename "$tests")" 2>&1)"; then
        ok "promtool test rules"
    else
        fail "promtool test rules: $said"
    fi
fi

# promtool passes a test file that leaves an alert out: every alert needs a case where it
# fires and one where it stays quiet.
if said="$(/usr/bin/python3 - "$rules" "$tests" <<'EOF'
import sys
import yaml
rules_file, tests_file = sys.argv[1], sys.argv[2]
with open(rules_file) as source:
    alerts = [rule["alert"] for group in yaml.safe_load(source)["groups"]
              for rule in group["rules"] if "alert" in rule]
with open(tests_file) as source:
    cases = [case for test in yaml.safe_load(source)["tests"]
             for case in test.get("alert_rule_test", [])]
missing = []
for alert in alerts:
    mine = [case for case in cases if case["alertname"] == alert]
    if not any(case.get("exp_alerts") for case in mine):
        missing.append(alert + " never fires")
    if not any(not case.get("exp_alerts") for case in mine):
        missing.append(alert + " is never quiet")
print("; ".join(missing) if missing else "%d alerts, each firing and quiet" % len(alerts))
sys.exit(1 if missing else 0)
EOF
)"; then
    ok "$said"
else
    fail "the tests leave cases out: $said"
fi

if [ "$problems" -eq 0 ]; then echo "check-monitoring: PASS"; exit 0; fi
echo "check-monitoring: FAIL ($problems problem(s))"
exit 1
