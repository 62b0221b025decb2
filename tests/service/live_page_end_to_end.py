#!/usr/bin/python3
"""The live page in a real browser: Debian's headless Chromium (through chromedriver and
Selenium) opens zantrel-probe serve --all --http on two units played on pseudo-terminals, one
of them reached through a path holding <b>&"' (its serial number). The power the page shows,
read from the page, follows the units' readings at least twice a second; the serial number
shows as it is, as text; nothing is loaded from elsewhere; an unplugged unit shows a dash.

Saves a screenshot of the page with the two units to OUTPUT_DIR/live-page.png.

Usage: live_page_end_to_end.py ZANTREL_PROBE ZANTREL_UNIT_PLAYER OUTPUT_DIR
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_support import Server, Unit, check, end_all, finish, wait_until  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service as DriverService  # noqa: E402

PROBE, PLAYER, OUTPUT = sys.argv[1], sys.argv[2], sys.argv[3]
HOSTILE = '<b>&"\''
# The browser on a closed network: no background fetches, no sandbox as root.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=860,900"]

# Counts, in the page, the events its stream brings and the changes of a text they make.
COUNT_UPDATES = """
window.events = 0;
window.changes = 0;
source.addEventListener("message", () => { window.events += 1; });
new MutationObserver(() => { window.changes += 1; })
  .observe(document.querySelector(arguments[0]), {childList: true, characterData: true, subtree: true});
"""


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in CHROMIUM_FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    return webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)


def main(folder):
    os.makedirs(OUTPUT, exist_ok=True)
    first = os.path.join(folder, "meter")
    os.mkdir(os.path.join(folder, HOSTILE))
    second = os.path.join(folder, HOSTILE, HOSTILE)
    # Unit 1 alternates between two powers, one reading each, ten readings a second.
    units = [Unit(PLAYER, first, "alternate 10 1"), Unit(PLAYER, second, -20.0)]
    server = Server(PROBE, [first, second], "--all")
    page = browser(os.path.join(folder, "profile"))
    try:
        page.set_page_load_timeout(20)
        page.get("http://127.0.0.1:%d/" % server.http_port)

        def text(selector):
            found = page.find_elements("css selector", selector)
            return found[0].text if found else None

        check(wait_until(lambda: text("#unit-2 .dbm") == "-20.0", 10),
              "the page shows unit 2's power: %r dBm" % text("#unit-2 .dbm"))
        check(text("#unit-2 .w") == "10.0 \u00b5W", "and in W: %r" % text("#unit-2 .w"))
        check(text("#unit-2 .serial") == second,
              "the serial number holding %s shows as it is: %r" % (HOSTILE, text("#unit-2 .serial")))
        check(page.execute_script("return document.querySelectorAll('.serial b, .serial *').length") == 0,
              "and makes no element of the page")
        check(text("#unit-1 .fw") == "1.05" and text("#unit-1 .freq") == "910 MHz",
              "unit 1's firmware and frequency: %r, %r" % (text("#unit-1 .fw"), text("#unit-1 .freq")))

        # The page follows the readings: unit 1 changes with every reading.
        page.execute_script(COUNT_UPDATES, "#unit-1 .dbm")
        time.sleep(3)
        events, changes = page.execute_script("return [window.events, window.changes]")
        check(events >= 6 and changes >= 2,
              "in 3 s the page took %d updates (at least two a second), and the power it shows "
              "changed %d times" % (events, changes))
        units[0].say("power 5.5")
        asked = time.monotonic()
        check(wait_until(lambda: text("#unit-1 .dbm") == "5.5", 3, 0.02),
              "the unit's new power is on the page %.2f s later" % (time.monotonic() - asked))
        check(text("#unit-1 .w") == "3.55 mW", "5.5 dBm is %r" % text("#unit-1 .w"))

        # Everything the page needed came from the server.
        resources = page.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        origin = "http://127.0.0.1:%d/" % server.http_port
        check(all(name.startswith(origin) for name in resources),
              "nothing loaded from elsewhere: %r" % resources)

        time.sleep(1)  # a little of the plot
        shot = os.path.join(OUTPUT, "live-page.png")
        page.save_screenshot(shot)
        check(os.path.getsize(shot) > 10000, "screenshot of the page with two units: " + shot)

        units[1].unplug()
        check(wait_until(lambda: text("#unit-2 .dbm") == "\u2014", 5),
              "unit 2 unplugged: the page shows %r for it" % text("#unit-2 .dbm"))
        check(text("#unit-2 .w") == "\u2014", "in W too")
        # On a busy machine unit 1's reading may be a moment late (the page shows it stale).
        check(wait_until(lambda: text("#unit-1 .dbm") == "5.5", 5),
              "unit 1 goes on: %r" % text("#unit-1 .dbm"))
    finally:
        page.quit()
    server.stop()
    return finish()


if __name__ == "__main__":
    work = tempfile.mkdtemp(prefix="zantrel-page-")
    try:
        sys.exit(main(work))
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)
