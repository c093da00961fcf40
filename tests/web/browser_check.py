#!/usr/bin/python3
"""Drives the web view's pages in a headless Chromium: the token link, the drive list's
values and colours, sort, status filter and text search, a host and a drive with its
chart, and a model name holding markup shown as text. Prints one line per failed check
and ends with 1 when any failed; screenshots go to the output folder."""
import argparse
import re
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

WAIT_S = 20
MARKUP_MODEL = "<img src=x onerror=\"document.title='pwned'\">&\"q\"\\"
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, flush=True)


def rows(driver):
    return driver.find_elements(By.CSS_SELECTOR, "#drives tbody tr")


# Read in one step: the list refreshes itself and replaces its rows meanwhile.
def serials(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#drives tbody tr')).map(r => r.cells[11].textContent);")


def wait_for(driver, condition, text):
    def attempt(d):
        try:
            return condition(d)
        except Exception:
            return False
    try:
        WebDriverWait(driver, WAIT_S).until(attempt)
        return True
    except Exception:
        check(False, text() if callable(text) else text)
        return False


def cell(driver, serial, index):
    found = driver.find_elements(By.XPATH, "//table[@id='drives']/tbody/tr[td[12]='%s']/td[%d]" % (serial, index + 1))
    return found[0] if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kvl-chromium-") as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--no-first-run",
                         "--user-data-dir=" + profile, "--window-size=1500,1000"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            run(driver, args)
        finally:
            driver.quit()
    return 1 if failures else 0


def run(driver, args):
    base = args.link.split("/?")[0]
    driver.get(args.link)
    if not wait_for(driver, lambda d: len(rows(d)) == 4, "the drive list shows the four drives"):
        return
    check("token" not in driver.current_url, "the token leaves the address bar")
    check(serials(driver) == ["A-LOW", "B-WARN", "G-MARK", "A-GOOD"], "sorted by health, lowest first: %s" % serials(driver))

    health = cell(driver, "A-LOW", 6)
    check(health is not None and health.text == "40 %", "the low drive's health reads 40 %")
    check(health is not None and health.value_of_css_property("background-color") == "rgba(255, 176, 176, 1)",
          "critical health is filled red: %s" % (health.value_of_css_property("background-color") if health else None))
    temperature = cell(driver, "B-WARN", 5)
    check(temperature is not None and temperature.value_of_css_property("background-color") == "rgba(255, 176, 176, 1)",
          "a temperature at the critical limit is filled red")
    status = cell(driver, "A-GOOD", 9)
    check(status is not None and "offline" in status.get_attribute("class"), "an offline drive's status is marked offline")
    counts = driver.find_element(By.CSS_SELECTOR, "[data-count=critical]").text
    check(counts == "1 critical", "the counts on top: %s" % counts)
    check(driver.find_element(By.ID, "updated").text.startswith("updated "), "the list says when it was updated")

    # Markup in a model name is shown as its characters and never runs.
    model = cell(driver, "G-MARK", 1)
    check(model is not None and model.text == MARKUP_MODEL, "the model name shows as text: %r" % (model.text if model else None))
    check(not driver.find_elements(By.CSS_SELECTOR, "#drives img"), "no element is made from the model name")
    check(driver.title != "pwned", "no script of the model name ran")
    driver.save_screenshot(args.out + "/drive-list.png")

    driver.find_element(By.CSS_SELECTOR, "th[data-sort=health]").click()
    wait_for(driver, lambda d: serials(d)[:1] == ["A-GOOD"], lambda: "a click on Health sorts the other way: %s" % serials(driver))

    Select(driver.find_element(By.ID, "filter")).select_by_value("health_critical")
    wait_for(driver, lambda d: serials(d) == ["A-LOW"], "the critical health filter leaves the low drive")
    Select(driver.find_element(By.ID, "filter")).select_by_value("all")
    wait_for(driver, lambda d: len(rows(d)) == 4, "every drive again")
    driver.find_element(By.ID, "search").send_keys("beta")
    wait_for(driver, lambda d: serials(d) == ["B-WARN"], "the search finds the host's drive")

    driver.get(base + "/host?key=ALPHA_61230")
    wait_for(driver, lambda d: "PC-ALPHA" in d.find_element(By.ID, "details").text, "the host page shows its computer")
    check(len(rows(driver)) == 2, "the host page lists its two drives")
    # The last report as the details viewer's text: labels with leaders, not XML.
    report = driver.find_element(By.ID, "report").text
    check(re.search(r"Computer Name[ .]*: PC-ALPHA", report) and "A-GOOD" in report and "<Korvanel>" not in report,
          "the host page shows its last report as the viewer's text: %r" % report[:200])

    # A value in the report that holds markup is shown as its characters.
    driver.get(base + "/host?key=GAMMA_61230")
    wait_for(driver, lambda d: MARKUP_MODEL in d.find_element(By.ID, "report").text,
             "the report's text shows the markup model as text")
    check(not driver.find_elements(By.CSS_SELECTOR, "#report *"), "no element is made from the report's text")
    check(driver.title != "pwned", "no script of the report's text ran")
    driver.get(base + "/host?key=ALPHA_61230")
    wait_for(driver, lambda d: len(rows(d)) == 2, "the host page lists its drives again")

    cell(driver, "A-GOOD", 1).find_element(By.TAG_NAME, "a").click()
    wait_for(driver, lambda d: int(d.find_element(By.ID, "chart").get_attribute("data-points") or 0) >= 6,
             "the drive page draws its history")
    # The health line is drawn in its own colour somewhere in the chart.
    drawn = driver.execute_script(
        "const c = document.getElementById('chart'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "let n = 0; for (let i = 0; i < d.length; i += 4) if (d[i] === 0x1f && d[i+1] === 0x5f && d[i+2] === 0xbf) ++n; return n;")
    check(drawn > 50, "the health line is drawn (%d pixels)" % drawn)
    check("A-GOOD" in driver.find_element(By.ID, "values").text, "the drive page shows the drive's values")
    check("Reallocated Sectors Count" in driver.find_element(By.ID, "smart").text, "the drive page shows its S.M.A.R.T. table")
    driver.find_element(By.ID, "chart").screenshot(args.out + "/drive-chart.png")

    driver.get(base + "/events?kind=server")
    wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#events tbody tr")) >= 1, "the events page lists the server's events")

    # Pages that break the policy or fail a script leave their traces in the log.
    for entry in driver.get_log("browser"):
        if entry.get("level") == "SEVERE" and "favicon" not in entry.get("message", ""):
            check(False, "browser log: " + entry.get("message", ""))


if __name__ == "__main__":
    sys.exit(main())
