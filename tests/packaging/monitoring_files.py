#!/usr/bin/python3
"""The monitoring files the package ships, against the server they watch: the Grafana dashboard
is a dashboard (valid JSON, a Prometheus data source variable, every panel with queries that
parse as PromQL and name only metrics zantrel-probe serve --http exports), its provisioning
file points Grafana at the folder the package installs it in, and the alert rules watch only
metrics that exist. There is no Grafana in Debian: this is what can be checked without it.

Usage: monitoring_files.py ZANTREL_PROBE MONITORING_DIR DASHBOARDS_DIR_FILE
  MONITORING_DIR       packaging/monitoring of the source tree
  DASHBOARDS_DIR_FILE  the file that names the folder the package installs the dashboard in
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request

import yaml  # Debian: python3-yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
from end_to_end import check, end_all, finish, start  # noqa: E402

PROBE, MONITORING, DASHBOARDS_DIR_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
DASHBOARD = os.path.join(MONITORING, "grafana", "zantrel-meters.json")
PROVISIONING = os.path.join(MONITORING, "grafana", "zantrel.yaml")
RULES = os.path.join(MONITORING, "zantrel.rules.yml")

# Prometheus makes `up` itself for every target it scrapes.
PROMETHEUS_OWN = {"up"}
# Written by the server's logger, which exports it in its own time.
LOGGER_OWN = {"zantrel_log_write_errors_total"}
# What Grafana puts in for its variables, so an expression can be read as PromQL.
GRAFANA_BUILT_INS = {"__rate_interval": "1m", "__interval": "15s", "__range": "1h"}
PROMQL_WORDS = {"by", "without", "on", "ignoring", "group_left", "group_right", "bool", "and",
                "or", "unless", "offset", "inf", "nan"}


def exported_metrics():
    """The metric families of a running server with two simulated units, by their TYPE lines."""
    server = start([PROBE, "serve", "--all", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0"],
                   env=dict(os.environ, ZANTREL_SIMULATE="2", ZANTREL_PORTS=""),
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    server.stdout.readline()
    http = server.stdout.readline().strip()
    port = int(http.rsplit(":", 1)[1]) if http.startswith("listening for HTTP on ") else 0
    check(port != 0, "the server listens for HTTP: %r" % http)
    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=5) as response:
        text = response.read().decode()
    end_all()
    return set(re.findall(r"^# TYPE (\S+) ", text, re.MULTILINE))


def metric_names(expression):
    """The metric names a PromQL expression reads: its identifiers, without label matchers,
    strings, durations, functions and keywords."""
    bare = re.sub(r'"(?:[^"\\]|\\.)*"', "", expression)
    bare = re.sub(r"\{[^}]*\}", " ", bare)
    bare = re.sub(r"\[[^\]]*\]", " ", bare)
    names = set()
    for match in re.finditer(r"[A-Za-z_:][A-Za-z0-9_:]*", bare):
        following = bare[match.end():].lstrip()
        before = bare[:match.start()]
        if following.startswith("(") or match.group(0).lower() in PROMQL_WORDS:
            continue
        if re.search(r"[0-9.]$", before):  # the e of 1e3
            continue
        names.add(match.group(0))
    return names


def grafana_variables(expression):
    return set(re.findall(r"\$\{?(\w+)\}?", expression))


def as_promql(expression, variables):
    """The expression as Grafana sends it, its variables put in."""
    def value(match):
        name = match.group(1)
        return GRAFANA_BUILT_INS.get(name, ".*" if name in variables else match.group(0))
    return re.sub(r"\$\{?(\w+)\}?", value, expression)


def promql_errors(expressions):
    """promtool's complaint about expressions that are not PromQL; empty when they all are."""
    rules = {"groups": [{"name": "dashboard", "rules": [
        {"record": "dashboard:query_%d" % i, "expr": expression}
        for i, expression in enumerate(expressions)]}]}
    with tempfile.NamedTemporaryFile("w", suffix=".yml", delete=False) as out:
        yaml.safe_dump(rules, out)
    try:
        result = subprocess.run(["promtool", "check", "rules", out.name],
                                capture_output=True, text=True, timeout=30)
        return "" if result.returncode == 0 else result.stdout + result.stderr
    finally:
        os.unlink(out.name)


def main():
    exported = exported_metrics()
    check({"zantrel_power_dbm", "zantrel_last_reading_timestamp_seconds", "process_open_fds"}
          <= exported, "the server exports %d metric families" % len(exported))

    with open(DASHBOARD) as source:
        dashboard = json.load(source)
    check(bool(dashboard.get("uid")) and bool(dashboard.get("title")) and
          isinstance(dashboard.get("schemaVersion"), int), "the dashboard has a uid, title and schema")
    variables = {v["name"]: v for v in dashboard.get("templating", {}).get("list", [])}
    datasource = variables.get("datasource", {})
    check(datasource.get("type") == "datasource" and datasource.get("query") == "prometheus",
          "its data source is a variable that offers the Prometheus data sources")

    panels = dashboard.get("panels", [])
    ids = [panel.get("id") for panel in panels]
    check(len(set(ids)) == len(ids), "its panels have ids of their own")
    expressions = []
    for panel in panels:
        if panel.get("type") == "row":
            continue
        problems = []
        place = panel.get("gridPos", {})
        if not (place.get("x", -1) >= 0 and place.get("x", 0) + place.get("w", 99) <= 24 and
                place.get("h", 0) > 0):
            problems.append("it does not fit the 24 columns: %r" % place)
        targets = panel.get("targets", [])
        if not targets:
            problems.append("no queries")
        if any(source.get("datasource", {}).get("uid") != "${datasource}"
               for source in [panel] + targets):
            problems.append("a data source other than the chosen one")
        refs = [target.get("refId") for target in targets]
        if len(set(refs)) != len(refs):
            problems.append("a query name twice")
        read = set()
        for target in targets:
            expression = target.get("expr", "")
            names = metric_names(expression)
            read |= names
            if not names:
                problems.append("%s reads no metric" % expression)
            if names - exported - PROMETHEUS_OWN:
                problems.append("%s reads what the server does not export: %s" % (
                    expression, ", ".join(sorted(names - exported - PROMETHEUS_OWN))))
            undefined = grafana_variables(expression) - set(variables) - set(GRAFANA_BUILT_INS)
            if undefined:
                problems.append("%s uses undefined variables %s" % (expression, sorted(undefined)))
            expressions.append(as_promql(expression, variables))
        check(not problems, "panel %r: %s" % (panel.get("title"), "; ".join(problems) or
                                              "reads " + ", ".join(sorted(read))))
    for variable in variables.values():
        if variable.get("type") == "query":
            query = variable.get("definition", "")
            inner = re.sub(r"^label_values\((.*),\s*\w+\)$", r"\1", query)
            check(metric_names(inner) <= exported, "variable %s: %s" % (variable["name"], query))
    problems = promql_errors(expressions)
    check(not problems, "every query is PromQL (promtool)%s" % (": " + problems if problems else ""))

    with open(PROVISIONING) as source:
        provisioning = yaml.safe_load(source)
    with open(DASHBOARDS_DIR_FILE) as source:
        installed = source.read().strip()
    providers = provisioning.get("providers", []) if provisioning.get("apiVersion") == 1 else []
    check(len(providers) == 1 and providers[0].get("type") == "file" and
          providers[0].get("options", {}).get("path") == installed,
          "the provisioning file points Grafana at %s, where the package puts the dashboard" %
          installed)

    with open(RULES) as source:
        rules = [rule for group in yaml.safe_load(source)["groups"] for rule in group["rules"]]
    for rule in rules:
        names = metric_names(rule["expr"])
        unknown = names - exported - PROMETHEUS_OWN - LOGGER_OWN
        check(names and not unknown, "alert %s reads %s%s" % (
            rule["alert"], ", ".join(sorted(names)),
            "; not exported: " + ", ".join(sorted(unknown)) if unknown else ""))
        for name in sorted(names & LOGGER_OWN - exported):
            print("note  alert %s reads %s, which this server does not export" % (rule["alert"], name))
    return finish()


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        end_all()
