#!/usr/bin/python3
"""Drives the web view's pages in a headless Chromium.

Scenario "fleet": the token link, the drive list's values and colours, markup shown as
text, sort by mouse and keyboard, filters and search kept in the address (links, Back),
a search typed while an older answer is still on its way, serials and computer names
found, the column chooser remembered, a selection kept through the refresh, the layout
at 1366 px and on a phone, one labelled clock, a host and a drive with its chart, and
the events page. Scenario "paging": a list of several pages, paged from above the table
and by the address.

Prints one line per failed check and ends with 1 when any failed; screenshots go to the
output folder."""
import argparse
import re
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

WAIT_S = 20
MARKUP_MODEL = "<img src=x onerror=\"document.title='pwned'\">&\"q\"\\"
DEFAULT_COLUMNS = ["host", "model", "capacity", "free", "free_percent", "temperature", "health", "performance",
                   "power_on_time", "lifetime", "status", "self_test"]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, flush=True)


def rows(driver, table="drives"):
    return driver.find_elements(By.CSS_SELECTOR, "#%s tbody tr" % table)


# Read in one step: the list refreshes itself meanwhile.
def serials(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#drives tbody tr')).map(r => r.dataset.serial);")


def query(driver):
    return driver.execute_script("return window.location.search;")


def wait_for(driver, condition, text, seconds=WAIT_S):
    def attempt(d):
        try:
            return condition(d)
        except Exception:
            return False
    try:
        WebDriverWait(driver, seconds).until(attempt)
        return True
    except Exception:
        check(False, text() if callable(text) else text)
        return False


def cell(driver, serial, column):
    found = driver.find_elements(By.CSS_SELECTOR, "#drives tbody tr[data-serial='%s'] td.c-%s" % (serial, column))
    return found[0] if found else None


def no_sideways_scroll(driver):
    return driver.execute_script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth;")


def phone(driver, on):
    if on:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
    else:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def page_basics(driver, name):
    noscript = driver.execute_script("const n = document.querySelector('noscript'); return n ? n.textContent : '';")
    check("JavaScript" in noscript, "the %s page says in <noscript> that it needs JavaScript" % name)
    zone = driver.find_element(By.ID, "zone").text
    check(zone.startswith("Times in "), "the %s page names the zone of its times: %r" % (name, zone))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scenario", default="fleet", choices=["fleet", "paging"])
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kvl-chromium-") as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--no-first-run",
                         "--user-data-dir=" + profile, "--window-size=1366,900"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            (run_fleet if args.scenario == "fleet" else run_paging)(driver, args)
            # Pages that break the policy or fail a script leave their traces in the log.
            for entry in driver.get_log("browser"):
                if entry.get("level") == "SEVERE" and "favicon" not in entry.get("message", ""):
                    check(False, "browser log: " + entry.get("message", ""))
        finally:
            driver.quit()
    return 1 if failures else 0


def run_fleet(driver, args):
    base = args.link.split("/?")[0]
    driver.get(args.link)
    if not wait_for(driver, lambda d: len(rows(d)) == 5, "the drive list shows the five drives"):
        return
    check("token" not in driver.current_url, "the token leaves the address bar")
    check(serials(driver) == ["A-LOW", "B-WARN", "G-MARK", "D-LONG", "A-GOOD"],
          "sorted by health, lowest first: %s" % serials(driver))
    page_basics(driver, "drive list")

    health = cell(driver, "A-LOW", "health")
    check(health is not None and health.text == "40 %", "the low drive's health reads 40 %")
    check(health is not None and health.value_of_css_property("background-color") == "rgba(255, 176, 176, 1)",
          "critical health is filled red: %s" % (health.value_of_css_property("background-color") if health else None))
    temperature = cell(driver, "B-WARN", "temperature")
    check(temperature is not None and temperature.value_of_css_property("background-color") == "rgba(255, 176, 176, 1)",
          "a temperature at the critical limit is filled red")
    status = cell(driver, "A-GOOD", "status")
    check(status is not None and "offline" in status.get_attribute("class"), "an offline drive's status is marked offline")
    counts = driver.find_element(By.CSS_SELECTOR, "[data-count=critical]").text
    check(counts == "1 critical", "the counts on top: %s" % counts)
    check(driver.find_element(By.CSS_SELECTOR, "[data-count=drives]").text == "5 drives", "the drive count on top")
    check(driver.find_element(By.ID, "updated").text.startswith("updated "), "the list says when it was updated")

    # The console's default columns, the remaining lifetime among them.
    shown = driver.execute_script("return Array.from(document.querySelectorAll('#drives thead th')).map(t => t.dataset.sort);")
    check(shown == DEFAULT_COLUMNS, "the default columns are the console's: %s" % shown)
    check("Estimated remaining lifetime" in driver.find_element(By.ID, "drives").find_element(By.TAG_NAME, "thead").text,
          "the lifetime column has its caption")

    # Markup in a model name is shown as its characters and never runs.
    model = cell(driver, "G-MARK", "model")
    check(model is not None and model.text == MARKUP_MODEL, "the model name shows as text: %r" % (model.text if model else None))
    check(not driver.find_elements(By.CSS_SELECTOR, "#drives img"), "no element is made from the model name")
    check(driver.title != "pwned", "no script of the model name ran")

    # A laptop's width holds the default columns; a long model is cut and whole on hover.
    check(no_sideways_scroll(driver), "at 1366 px the drive list needs no sideways scrolling")
    cut = driver.execute_script(
        "const c = document.querySelector(\"#drives tr[data-serial='D-LONG'] td.c-model\");"
        "return [c.title, c.textContent, c.scrollWidth > c.clientWidth];")
    check(cut[0].startswith("Norvik NS2 Enterprise") and cut[0] == cut[1] and cut[2],
          "a long model is cut and shows whole on hover: %s" % cut)
    heights = driver.execute_script(
        "return Array.from(document.querySelectorAll('#drives tbody tr')).map(r => r.getBoundingClientRect().height);")
    check(max(heights) < 2 * min(heights), "a long model does not make its row taller: %s" % heights)
    driver.save_screenshot(args.out + "/drive-list.png")

    # The header stays in sight while the page scrolls.
    sticky = driver.execute_script("return getComputedStyle(document.querySelector('#drives thead th')).position;")
    check(sticky == "sticky", "the list's header is sticky: %s" % sticky)

    # A selected text outlives the refresh.
    driver.execute_script(
        "const a = document.querySelector(\"#drives tr[data-serial='D-LONG'] td.c-model a\");"
        "const r = document.createRange(); r.selectNodeContents(a); const s = getSelection(); s.removeAllRanges(); s.addRange(r);")
    wait_for(driver, lambda d: "paused" in d.find_element(By.ID, "updated").text, "the refresh pauses while text is selected")
    kept = driver.execute_script("return getSelection().toString();")
    check(kept.startswith("Norvik NS2"), "the selection is kept through the refresh: %r" % kept)
    driver.execute_script("getSelection().removeAllRanges();")

    # Sort by keyboard: the header is a button reached by Tab and pressed with Enter.
    button = driver.find_element(By.CSS_SELECTOR, "th[data-sort=health] button")
    button.send_keys(Keys.ENTER)
    wait_for(driver, lambda d: serials(d)[:1] == ["A-GOOD"], lambda: "Enter on Health sorts the other way: %s" % serials(driver))
    check("order=desc" in query(driver), "the order lives in the address: %s" % query(driver))
    driver.find_element(By.CSS_SELECTOR, "th[data-sort=model] button").click()
    wait_for(driver, lambda d: "sort=model" in query(d), "a click on a header puts the sort in the address")
    wait_for(driver, lambda d: serials(d)[:1] == ["G-MARK"], lambda: "sorted by model: %s" % serials(driver))

    Select(driver.find_element(By.ID, "filter")).select_by_value("health_critical")
    wait_for(driver, lambda d: serials(d) == ["A-LOW"], "the critical health filter leaves the low drive")
    check("filter=health_critical" in query(driver), "the filter lives in the address: %s" % query(driver))
    linked = driver.current_url
    # Back shows the view the address names, Forward the filter again.
    driver.back()
    wait_for(driver, lambda d: len(rows(d)) == 5 and "filter" not in query(d), "Back shows the unfiltered list")
    check(driver.find_element(By.ID, "filter").get_attribute("value") == "all", "Back sets the filter box too")
    check(serials(driver)[:1] == ["G-MARK"], "Back keeps the sort: %s" % serials(driver))
    driver.back()
    wait_for(driver, lambda d: serials(d)[:1] == ["A-GOOD"] and "sort=model" not in query(d),
             lambda: "a second Back shows the order before: %s %s" % (query(driver), serials(driver)))
    driver.forward()
    driver.forward()
    wait_for(driver, lambda d: serials(d) == ["A-LOW"], "Forward shows the filter again")

    # A link opens the same view in a page of its own.
    driver.get(base + "/?status=offline&q=pc-alpha&order=desc")
    wait_for(driver, lambda d: serials(d) == ["A-GOOD", "A-LOW"], lambda: "a link opens its view: %s" % serials(driver))
    check(driver.find_element(By.ID, "search").get_attribute("value") == "pc-alpha", "the search box shows the link's text")
    check(driver.find_element(By.ID, "online").get_attribute("value") == "offline", "the status box shows the link's choice")
    driver.get(linked)
    wait_for(driver, lambda d: serials(d) == ["A-LOW"], "the filtered link opens the filtered list")
    check(driver.find_element(By.ID, "filter").get_attribute("value") == "health_critical", "the filter box shows the link's filter")
    # A value the page does not know is named, and the default shown.
    driver.get(base + "/?sort=hostname")
    wait_for(driver, lambda d: len(rows(d)) == 5, "an unknown sort in the address still lists the drives")
    notice = driver.find_element(By.ID, "notice")
    check(notice.is_displayed() and "hostname" in notice.text, "an unknown sort in the address is named: %r" % notice.text)

    # Search: a serial and the computer name the Host column shows find their drives.
    search = driver.find_element(By.ID, "search")
    search.send_keys("b-warn")
    wait_for(driver, lambda d: serials(d) == ["B-WARN"], lambda: "a serial finds its drive: %s" % serials(driver))
    check("q=b-warn" in query(driver), "the search lives in the address: %s" % query(driver))
    search.clear()
    search.send_keys(" ")
    wait_for(driver, lambda d: len(rows(d)) == 5, "every drive again")

    # A key typed while the answer to the keys before is on its way is not lost, and the
    # older answer, coming back last, does not replace the newer one.
    driver.execute_script("""
        window.asked = []; window.lateDone = false;
        const fetchFirst = window.fetch;
        window.fetch = (url, options) => {
          window.asked.push(String(url));
          const answer = fetchFirst(url, Object.assign({}, options, { signal: undefined }));
          if (!String(url).includes('q=pc-') || String(url).includes('q=pc-beta'))
            return answer;
          return new Promise(resolve => setTimeout(() => { window.lateDone = true; resolve(answer); }, 1500));
        };""")
    search.clear()
    search.send_keys("pc-")
    wait_for(driver, lambda d: d.execute_script("return window.asked.some(u => u.includes('q=pc-&') || u.endsWith('q=pc-'));"),
             "the first keys are asked for")
    search.send_keys("beta")
    wait_for(driver, lambda d: serials(d) == ["B-WARN"], lambda: "the computer name finds its drive: %s" % serials(driver))
    wait_for(driver, lambda d: d.execute_script("return window.lateDone;"), "the older answer comes back")
    check(serials(driver) == ["B-WARN"], "the older answer is dropped: %s" % serials(driver))
    check("q=pc-beta" in query(driver), "the address holds the whole search: %s" % query(driver))
    last_asked = driver.execute_script("return window.asked.filter(u => u.includes('/api/v1/drives')).pop();")
    check("q=pc-beta" in last_asked, "the last question holds every key: %s" % last_asked)

    # The column chooser reaches every column and the browser remembers the choice.
    driver.get(base + "/")
    wait_for(driver, lambda d: len(rows(d)) == 5, "the list again")
    driver.find_element(By.CSS_SELECTOR, "#chooser summary").click()
    choices = driver.find_elements(By.CSS_SELECTOR, "#chooser input[type=checkbox]")
    check(len(choices) == 22, "the chooser offers the 22 columns: %d" % len(choices))
    driver.find_element(By.CSS_SELECTOR, "#chooser input[value=serial]").click()
    driver.find_element(By.CSS_SELECTOR, "#chooser input[value=performance]").click()
    wait_for(driver, lambda d: cell(d, "B-WARN", "serial") is not None and cell(d, "B-WARN", "serial").text == "B-WARN",
             "a chosen column shows at once")
    driver.refresh()
    wait_for(driver, lambda d: len(rows(d)) == 5, "the list after a reload")
    shown = driver.execute_script("return Array.from(document.querySelectorAll('#drives thead th')).map(t => t.dataset.sort);")
    check("serial" in shown and "performance" not in shown, "the chosen columns outlive a reload: %s" % shown)
    driver.find_element(By.CSS_SELECTOR, "#chooser summary").click()
    driver.find_element(By.CSS_SELECTOR, "#chooser .defaults").click()
    shown = driver.execute_script("return Array.from(document.querySelectorAll('#drives thead th')).map(t => t.dataset.sort);")
    check(shown == DEFAULT_COLUMNS, "the defaults come back: %s" % shown)

    # A phone: each row shows host, disk, health and temperature, and nothing runs off.
    phone(driver, True)
    driver.get(base + "/")
    wait_for(driver, lambda d: len(rows(d)) == 5, "the list on a phone")
    visible = driver.execute_script(
        "return Array.from(document.querySelectorAll('#drives tbody tr:first-child td'))"
        ".filter(c => getComputedStyle(c).display !== 'none').map(c => c.className.split(' ')[0]);")
    check(visible == ["c-host", "c-model", "c-temperature", "c-health"], "a phone's row shows: %s" % visible)
    check(no_sideways_scroll(driver), "the list fits a phone's width")
    driver.save_screenshot(args.out + "/drive-list-phone.png")
    phone(driver, False)

    driver.get(base + "/host?key=ALPHA_61230")
    wait_for(driver, lambda d: "PC-ALPHA" in d.find_element(By.ID, "details").text, "the host page shows its computer")
    check(len(rows(driver)) == 2, "the host page lists its two drives")
    check(driver.find_element(By.ID, "title").text == "PC-ALPHA", "a polled host is titled by its computer name")
    subtitle = driver.find_element(By.ID, "subtitle").text
    check(subtitle.lower() == "alpha (61230)", "its poll-list name stands beside it: %r" % subtitle)
    check("PC-ALPHA" in driver.title, "the tab names the host: %r" % driver.title)
    page_basics(driver, "host")
    # The last report as the details viewer's text: labels with leaders, not XML.
    report = driver.find_element(By.ID, "report").text
    check(re.search(r"Computer Name[ .]*: PC-ALPHA", report) and "A-GOOD" in report and "<Korvanel>" not in report,
          "the host page shows its last report as the viewer's text: %r" % report[:200])
    kind = driver.find_elements(By.CSS_SELECTOR, "#events td.kind .badge")
    check(kind and kind[0].text == "Host offline", "the host's events name their kind in words")

    # A value in the report that holds markup is shown as its characters.
    driver.get(base + "/host?key=GAMMA_61230")
    wait_for(driver, lambda d: MARKUP_MODEL in d.find_element(By.ID, "report").text,
             "the report's text shows the markup model as text")
    check(not driver.find_elements(By.CSS_SELECTOR, "#report *"), "no element is made from the report's text")
    check(driver.title != "pwned", "no script of the report's text ran")
    driver.get(base + "/host?key=ALPHA_61230")
    wait_for(driver, lambda d: len(rows(d)) == 2, "the host page lists its drives again")

    cell(driver, "A-GOOD", "model").find_element(By.TAG_NAME, "a").click()
    wait_for(driver, lambda d: int(d.find_element(By.ID, "chart").get_attribute("data-points") or 0) >= 6,
             "the drive page draws its history")
    check("A-GOOD" in driver.title and "PC-ALPHA" in driver.title, "the tab names the drive and its host: %r" % driver.title)
    page_basics(driver, "drive")
    colours = driver.execute_script("""
        const c = document.getElementById('chart'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const n = {health: 0, critical: 0, grid: 0};
        for (let i = 0; i < d.length; i += 4) {
          if (d[i] === 0x1f && d[i+1] === 0x5f && d[i+2] === 0xbf) ++n.health;
          if (d[i] === 0xc0 && d[i+1] === 0x20 && d[i+2] === 0x20) ++n.critical;
          if (d[i] === 0xe2 && d[i+1] === 0xe2 && d[i+2] === 0xe2) ++n.grid;
        }
        return n;""")
    check(colours["health"] > 50, "the health line is drawn: %s" % colours)
    check(colours["critical"] > 100, "the critical limits are drawn as lines: %s" % colours)
    check(colours["grid"] > 500, "the chart has gridlines: %s" % colours)
    check("A-GOOD" in driver.find_element(By.ID, "values").text, "the drive page shows the drive's values")
    check("Reallocated Sectors Count" in driver.find_element(By.ID, "smart").text, "the drive page shows its S.M.A.R.T. table")
    chart = driver.find_element(By.ID, "chart")
    ActionChains(driver).move_to_element(chart).perform()
    wait_for(driver, lambda d: d.find_element(By.ID, "chartvalue").is_displayed(), "the chart shows values on hover")
    tip = driver.find_element(By.ID, "chartvalue").text
    check(re.search(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", tip) and "Health" in tip and "Temperature" in tip,
          "the hover names the time and both values: %r" % tip)
    chart.screenshot(args.out + "/drive-chart.png")
    # The drive page keeps itself up to date.
    wait_for(driver, lambda d: int(re.search(r"(\d+) s", d.find_element(By.ID, "updated").text).group(1)) >= 2,
             "the drive page counts the seconds since its update")
    wait_for(driver, lambda d: int(re.search(r"(\d+) s", d.find_element(By.ID, "updated").text).group(1)) == 0,
             "the drive page refreshes", 45)
    phone(driver, True)
    driver.refresh()
    wait_for(driver, lambda d: int(d.find_element(By.ID, "chart").get_attribute("data-points") or 0) >= 6,
             "the drive page draws its history on a phone")
    width = driver.execute_script("return document.getElementById('chart').getBoundingClientRect().width;")
    check(width <= 390, "the chart fits a phone: %s px" % width)
    check(no_sideways_scroll(driver), "the drive page fits a phone's width")
    driver.save_screenshot(args.out + "/drive-page-phone.png")
    phone(driver, False)

    driver.get(base + "/events?kind=server")
    wait_for(driver, lambda d: len(rows(d, "events")) >= 1, "the events page lists the server's events")
    badge = driver.find_element(By.CSS_SELECTOR, "#events td.kind .badge")
    check(badge.text == "Server", "an event's kind reads as a word: %r" % badge.text)
    Select(driver.find_element(By.ID, "kind")).select_by_value("host_offline")
    wait_for(driver, lambda d: "kind=host_offline" in query(d), "the kind lives in the address")
    wait_for(driver, lambda d: d.find_element(By.CSS_SELECTOR, "#events td.host").text == "PC-ALPHA",
             "the events page names the host by its computer name")
    badge = driver.find_element(By.CSS_SELECTOR, "#events td.kind .badge")
    check(badge.text == "Host offline" and badge.value_of_css_property("background-color") == "rgba(255, 208, 208, 1)",
          "a host going offline reads in words on red: %r" % badge.text)
    check(any("PC-ALPHA" in o.text for o in driver.find_elements(By.CSS_SELECTOR, "#host option")),
          "the host box names hosts by their computer names")
    page_basics(driver, "events")
    driver.save_screenshot(args.out + "/events.png")
    driver.back()
    wait_for(driver, lambda d: d.find_element(By.ID, "kind").get_attribute("value") == "server", "Back shows the server's events")


def run_paging(driver, args):
    base = args.link.split("/?")[0]
    driver.get(args.link)
    if not wait_for(driver, lambda d: len(rows(d)) == 200, "the first page shows 200 drives"):
        return
    check(driver.find_element(By.ID, "range").text == "1–200 of 450", "the range: %r" % driver.find_element(By.ID, "range").text)
    above = driver.execute_script(
        "return document.getElementById('next').getBoundingClientRect().bottom <= document.getElementById('drives').getBoundingClientRect().top;")
    check(above, "the paging buttons stand above the table")
    check(driver.find_element(By.ID, "first").get_attribute("disabled") is not None, "no first page before the first")
    driver.find_element(By.ID, "last").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "range").text == "401–450 of 450", "the last page in one step")
    check("page=3" in query(driver), "the page lives in the address: %s" % query(driver))
    check(len(rows(driver)) == 50, "the last page holds the last 50 drives")
    check(driver.find_element(By.ID, "next").get_attribute("disabled") is not None, "no next page after the last")
    driver.save_screenshot(args.out + "/paging.png")
    driver.find_element(By.ID, "previous").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "range").text == "201–400 of 450", "the page before")
    driver.back()
    wait_for(driver, lambda d: d.find_element(By.ID, "range").text == "401–450 of 450", "Back shows the last page")
    driver.back()
    wait_for(driver, lambda d: d.find_element(By.ID, "range").text == "1–200 of 450", "Back shows the first page")
    # A page beyond the end, from an old link, shows the last page and says so in the address.
    driver.get(base + "/?page=9&filter=health_warning")
    wait_for(driver, lambda d: "page=9" not in query(d) and len(rows(d)) > 0
             and d.find_element(By.ID, "last").get_attribute("disabled") is not None,
             lambda: "a page beyond the end shows the last one: %s" % query(driver))
    # A filter starts again from the first page.
    driver.get(base + "/?page=2")
    wait_for(driver, lambda d: d.find_element(By.ID, "range").text == "201–400 of 450", "a link opens its page")
    driver.find_element(By.ID, "search").send_keys("south")
    wait_for(driver, lambda d: d.find_element(By.ID, "range").text == "1–90 of 90", "a search starts at the first page")
    check("page=" not in query(driver), "the first page is the address's default: %s" % query(driver))
    check(no_sideways_scroll(driver), "at 1366 px the long list needs no sideways scrolling")


if __name__ == "__main__":
    sys.exit(main())
