#!/usr/bin/python3
"""The metrics as a lab's monitoring takes them: Debian's Prometheus, on 127.0.0.1 with a
one-second scrape interval and a storage folder of its own, scrapes zantrel-probe serve --http
for thirty seconds while a unit played on a pseudo-terminal changes its power once; its query
API gives the unit's power, and no sample at all once the unit is unplugged. It evaluates the
package's alert rules on them: the unit's readings fail their limits and that alert fires, and
clearing the client's count does not set the counter back.

Saves the query result of the run to OUTPUT_DIR/prometheus-zantrel_power_dbm.json (and .txt).

Usage: prometheus_end_to_end.py ZANTREL_PROBE ZANTREL_UNIT_PLAYER OUTPUT_DIR [RUN_SECONDS]
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_support import Server, Unit, check, finish, free_port, start, wait_until  # noqa: E402

PROBE, PLAYER, OUTPUT = sys.argv[1], sys.argv[2], sys.argv[3]
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                     "monitoring", "zantrel.rules.yml")
RUN_SECONDS = float(sys.argv[4]) if len(sys.argv) > 4 else 30.0
FIRST_POWER, SECOND_POWER = 12.3, -7.5


class Prometheus:
    def __init__(self, folder, target_port):
        self.port = free_port()
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as out:
            out.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                      "  evaluation_interval: 1s\n"
                      "rule_files:\n  - '%s'\n"
                      "scrape_configs:\n  - job_name: zantrel\n    static_configs:\n"
                      "      - targets: ['127.0.0.1:%d']\n" % (os.path.abspath(RULES), target_port))
        self.log = open(os.path.join(folder, "prometheus.log"), "w")
        self.process = start(["prometheus", "--config.file=" + config,
                              "--storage.tsdb.path=" + os.path.join(folder, "data"),
                              "--web.listen-address=127.0.0.1:%d" % self.port],
                             stdout=self.log, stderr=subprocess.STDOUT)
        check(wait_until(self.ready, 20), "Prometheus is ready on 127.0.0.1:%d" % self.port)

    def api(self, path, **parameters):
        url = "http://127.0.0.1:%d%s?%s" % (self.port, path, urllib.parse.urlencode(parameters))
        with urllib.request.urlopen(url, timeout=5) as response:
            return json.load(response)

    def ready(self):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/-/ready" % self.port, timeout=1) as r:
                return r.status == 200
        except OSError:
            return False

    def query(self, expression):
        """The instant vector of `expression`: a list of (labels, value)."""
        result = self.api("/api/v1/query", query=expression)["data"]["result"]
        return [(sample["metric"], float(sample["value"][1])) for sample in result]


def main():
    folder = tempfile.mkdtemp(prefix="zantrel-prometheus-")
    os.makedirs(OUTPUT, exist_ok=True)
    link = os.path.join(folder, "meter")
    unit = Unit(PLAYER, link, FIRST_POWER)
    server = Server(PROBE, [link])
    prometheus = Prometheus(folder, server.http_port)

    check(wait_until(lambda: prometheus.query('up{job="zantrel"}') == [({"__name__": "up",
          "instance": "127.0.0.1:%d" % server.http_port, "job": "zantrel"}, 1.0)], 15),
          "Prometheus scrapes the server: up is 1")
    check(wait_until(lambda: [v for _, v in prometheus.query("zantrel_power_dbm")] == [FIRST_POWER], 10),
          "zantrel_power_dbm is the unit's %.1f dBm" % FIRST_POWER)
    # The run counts from the first sample: Prometheus's first scrape comes a few seconds
    # after it is ready, more on a busy machine.
    began = time.time()
    labels = prometheus.query("zantrel_power_dbm")[0][0] if prometheus.query("zantrel_power_dbm") else {}
    check(labels.get("channel") == "1" and labels.get("serial") == link,
          "labelled with its channel and serial number: %r" % labels)
    info = prometheus.query("zantrel_unit_info")
    check(len(info) == 1 and info[0][0].get("firmware") == "1.05" and
          info[0][0].get("calibration_date") == "2008-03-18" and
          info[0][0].get("model") == "Corvane Power Meter",
          "zantrel_unit_info names the model, firmware and calibration date: %r" % info)
    check([v for _, v in prometheus.query("zantrel_frequency_hertz")] == [910e6],
          "zantrel_frequency_hertz is 910 MHz")
    check(wait_until(lambda: [v for _, v in prometheus.query("rate(zantrel_readings_total[5s])")
                              if 5 <= v <= 15] != [], 10),
          "zantrel_readings_total counts the unit's ten readings a second")

    # The package's rules are loaded and evaluate; readings outside their limits make the
    # alert fire, and clearing the client's count leaves the counter rising, never reset.
    def rules():
        groups = prometheus.api("/api/v1/rules")["data"]["groups"]
        return [rule for group in groups for rule in group["rules"]]
    check(wait_until(lambda: len(rules()) == 5 and all(r["health"] == "ok" for r in rules()), 5),
          "Prometheus evaluates the package's 5 alert rules: %r" %
          [(rule["name"], rule["health"], rule.get("lastError")) for rule in rules()])
    check(server.scpi("CALC:LIM:UPP 0;LOW -50;STAT ON;*OPC?") == "1", "limits 0 to -50 dBm on")
    firing = lambda: [alert["labels"] for alert in prometheus.api("/api/v1/alerts")["data"]["alerts"]
                      if alert["state"] == "firing"]
    check(wait_until(lambda: any(labels["alertname"] == "ZantrelLimitFailures" and
                                 labels.get("channel") == "1" for labels in firing()), 15),
          "a reading of %.1f dBm fails them: ZantrelLimitFailures fires" % FIRST_POWER)
    failed = lambda: [v for _, v in prometheus.query("zantrel_limit_failures_total")]
    before = failed()
    check(server.scpi("CALC:LIM:CLE;FCO?") == "0", "CALC:LIM:CLE clears the client's count")
    check(wait_until(lambda: failed() and before and failed()[0] > before[0] + 3, 10) and
          prometheus.query("resets(zantrel_limit_failures_total[1m])") == [
              ({"channel": "1", "serial": link, "instance": "127.0.0.1:%d" % server.http_port,
                "job": "zantrel"}, 0.0)],
          "zantrel_limit_failures_total goes on rising from %s, never reset" % before)
    check(server.scpi("CALC:LIM:STAT OFF;*OPC?") == "1", "limits off")

    # Half the run at one power, half at another.
    time.sleep(max(0.0, began + RUN_SECONDS / 2 - time.time()))
    unit.say("power %s" % SECOND_POWER)
    time.sleep(max(0.0, began + RUN_SECONDS - time.time()))
    run = prometheus.api("/api/v1/query_range", query="zantrel_power_dbm", start="%.3f" % began,
                         end="%.3f" % time.time(), step="1")
    with open(os.path.join(OUTPUT, "prometheus-zantrel_power_dbm.json"), "w") as out:
        json.dump(run, out, indent=1)
    values = [float(value) for series in run["data"]["result"] for _, value in series["values"]]
    with open(os.path.join(OUTPUT, "prometheus-zantrel_power_dbm.txt"), "w") as out:
        for series in run["data"]["result"]:
            out.write("%s\n" % json.dumps(series["metric"], sort_keys=True))
            for stamp, value in series["values"]:
                out.write("%s  %s\n" % (time.strftime("%H:%M:%S", time.gmtime(stamp)), value))
    check(len(values) >= RUN_SECONDS - 5 and FIRST_POWER in values and SECOND_POWER in values and
          set(values) == {FIRST_POWER, SECOND_POWER},
          "the %.0f s run: %d samples, %.1f dBm then %.1f dBm" %
          (RUN_SECONDS, len(values), FIRST_POWER, SECOND_POWER))

    # Unplugged: no sample of the power at all, not the last one.
    unit.unplug()
    check(wait_until(lambda: prometheus.query("zantrel_power_dbm") == [], 8),
          "with the unit unplugged, Prometheus has no zantrel_power_dbm sample")
    check([v for _, v in prometheus.query("zantrel_unit_connected")] == [0.0],
          "and zantrel_unit_connected is 0")
    check(prometheus.query("zantrel_temperature_celsius") == [] and
          prometheus.query("zantrel_battery") == [], "nor a temperature or battery sample")
    server.stop()
    return finish()


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        from lan_support import end_all
        end_all()
