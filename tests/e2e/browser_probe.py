#!/usr/bin/python3
"""Opens a page of tavcenter in headless Chromium and reports what it showed.

Usage: browser_probe.py URL PROFILE_FOLDER COUNT [CLICK_SELECTOR [ANSWER_SELECTOR [THEN]]]

Waits (at most 30 s for each) until the page has shown COUNT messages one after
another (its body's data-msgid attribute) and prints one JSON object: the ids in
the order shown; the milliseconds from the start of the navigation to the end
of the page's load handler, which shows the first message; and the browser's
severe console messages; and the page's data-ids attribute, when it has one.
With CLICK_SELECTOR it then clicks that element of the page ("FRAME >>> ELEMENT":
of that frame of the page) and waits until the page (that frame) has carried out
one "tavcmd://" command ("commands": how many it ran,
"title": the page's title afterwards); "A && B" clicks A, then B. With ANSWER_SELECTOR the command asks a
question first: the probe waits for the question's dialog and clicks that
button of it ("#tavAskYes", "#tavAskNo"; empty: no question), and reports the
question's text ("asked"). With THEN it waits until the page (the top one, when
the click was in a frame) has shown THEN messages in all and reports them all
("then").
"""
import json
import sys

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


# The page's data-msgid attribute as it changes, one entry for each message shown.
# Installed before the page's own script runs, so that a rotation faster than a
# loaded machine's first look at the page is not missed.
WATCH_SHOWN = """
window.__probeShown = [];
function probeNote() {
  var shown = document.body && document.body.getAttribute("data-msgid");
  var list = window.__probeShown;
  if (shown && list[list.length - 1] !== shown) list.push(shown);
}
new MutationObserver(probeNote).observe(document,
    {attributes: true, attributeFilter: ["data-msgid"], subtree: true, childList: true});
"""


# How many "tavcmd://" commands the page (the frame switched to) has carried out.
COMMANDS = "return document.documentElement.getAttribute('data-tavcmds');"


def commands_done(driver):
    """Waits (at most 30 s) until the page has carried out a command; how many it
    has, or None when none came."""
    try:
        return WebDriverWait(driver, 30, poll_frequency=0.02).until(
            lambda d: d.execute_script(COMMANDS))
    except TimeoutException:
        return None


def answer_question(driver, selector):
    """Waits for the page's question dialog, clicks `selector` in it and answers
    the question's text (empty when no question came)."""
    try:
        button = WebDriverWait(driver, 30, poll_frequency=0.02).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "dialog#tavAsk[open] " + selector))
    except TimeoutException:
        return ""
    asked = driver.find_element(By.CSS_SELECTOR, "dialog#tavAsk").text
    button[0].click()
    return asked


def main():
    url, profile, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    click = sys.argv[4] if len(sys.argv) > 4 else None
    driver = start_driver(profile)
    try:
        # Every change is kept in the page, so a slow poll on a loaded machine
        # misses none of a fast rotation.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_SHOWN})
        driver.get(url)
        first_ms = driver.execute_script(
            "return Math.round(performance.getEntriesByType('navigation')[0].loadEventEnd);")
        shown = "return window.__probeShown.length >= arguments[0] ? window.__probeShown : null;"
        try:
            WebDriverWait(driver, 30, poll_frequency=0.02).until(
                lambda d: d.execute_script(shown, count))
        except TimeoutException:
            pass
        ids = driver.execute_script("return window.__probeShown;")[:count]
        commands = None
        asked = None
        if click:
            # "FRAME >>> ELEMENT": the element in that frame of the page.
            if " >>> " in click:
                frame, click = click.split(" >>> ", 1)
                driver.switch_to.frame(driver.find_element(By.CSS_SELECTOR, frame))
            for each in click.split(" && "):
                driver.find_element(By.CSS_SELECTOR, each).click()
            if len(sys.argv) > 5 and sys.argv[5]:
                asked = answer_question(driver, sys.argv[5])
            commands = commands_done(driver)
        then = None
        if len(sys.argv) > 6:
            driver.switch_to.default_content()
            try:
                WebDriverWait(driver, 30, poll_frequency=0.02).until(
                    lambda d: d.execute_script(shown, int(sys.argv[6])))
            except TimeoutException:
                pass
            then = driver.execute_script("return window.__probeShown;")
        errors = [entry["message"] for entry in driver.get_log("browser")
                  if entry.get("level") == "SEVERE"]
        listed = driver.execute_script("return document.body.getAttribute('data-ids');")
        print(json.dumps({"ids": ids, "first_ms": first_ms, "errors": errors, "list": listed,
                          "commands": commands, "title": driver.title, "asked": asked,
                          "then": then}))
    finally:
        driver.quit()


def push_main():
    """browser_probe.py --push URL PROFILE_FOLDER [--dnd] [--click SELECTOR]

    Opens a push page, waits (at most 30 s) until it shows its message, then (with
    --click clicking that element of the message's frame and waiting, at most
    30 s, until the frame has carried out its "tavcmd://" command; with --dnd
    ticking "do not show this message again") clicks its Close button and
    waits until the page has closed its tab. Prints one JSON object: the message
    shown ("id"), its "dsptype", the title and the text of the message's frame,
    "first_ms" as above, the severe console messages, and whether the tab closed.
    """
    url, profile = sys.argv[2], sys.argv[3]
    driver = start_driver(profile)
    result = {"id": None, "closed": False}
    try:
        # A tab of its own on the page, as a desktop's browser opens it (a tab
        # that has shown nothing else may be closed by its page).
        tab = driver.execute_cdp_cmd("Target.createTarget", {"url": url})["targetId"]
        driver.switch_to.window(tab)
        WebDriverWait(driver, 30, poll_frequency=0.02).until(
            lambda d: d.execute_script("return document.readyState === 'complete';"))
        result["first_ms"] = driver.execute_script(
            "return Math.round(performance.getEntriesByType('navigation')[0].loadEventEnd);")
        try:
            result["id"] = WebDriverWait(driver, 30, poll_frequency=0.02).until(
                lambda d: d.execute_script("return document.body.getAttribute('data-msgid');"))
        except TimeoutException:
            pass
        result["dsptype"] = driver.execute_script(
            "return document.body.getAttribute('data-dsptype');")
        result["title"] = driver.title
        driver.switch_to.frame(driver.find_element(By.CSS_SELECTOR, "#body"))
        result["text"] = WebDriverWait(driver, 30, poll_frequency=0.02).until(
            lambda d: d.execute_script("return document.body && document.body.innerText;"))
        if "--click" in sys.argv:
            driver.find_element(
                By.CSS_SELECTOR, sys.argv[sys.argv.index("--click") + 1]).click()
            result["commands"] = commands_done(driver)
        driver.switch_to.default_content()
        result["errors"] = [entry["message"] for entry in driver.get_log("browser")
                            if entry.get("level") == "SEVERE"]
        if "--dnd" in sys.argv:
            driver.find_element(By.CSS_SELECTOR, "#dnd").click()
        driver.find_element(By.CSS_SELECTOR, "#close").click()
        result["closed"] = tab_closed(driver, tab)
    finally:
        report_and_quit(driver, result)


# What one opening of the message centre took, from the page's own clocks.
TIMING = """
var nav = performance.getEntriesByType("navigation")[0];
var resources = performance.getEntriesByType("resource");
var frame = document.getElementById("body");
var inner = frame && frame.contentWindow && frame.contentWindow.performance;
var innerNav = inner ? inner.getEntriesByType("navigation")[0] : null;
var body = null;
if (innerNav && innerNav.loadEventEnd > 0) {
  body = inner.timeOrigin + innerNav.loadEventEnd - performance.timeOrigin;
}
return {
  response_ms: nav.responseEnd, interactive_ms: nav.domInteractive,
  load_start_ms: nav.loadEventStart, loaded_ms: nav.loadEventEnd, body_ms: body,
  msgid: document.body.getAttribute("data-msgid"),
  title: (document.getElementById("title") || {}).textContent,
  body_text: frame && frame.contentDocument && frame.contentDocument.body
      ? frame.contentDocument.body.textContent : null,
  requests: resources.length + 1 + (inner ? inner.getEntriesByType("resource").length : 0),
  resources: resources.map(function (r) {
    return r.name.replace(/^.*\/[0-9a-f]{64}\//, "") + " " + Math.round(r.startTime) + "+" +
           Math.round(r.duration);
  })
};
"""


def timing_main():
    """browser_probe.py --timing URL PROFILE_FOLDER RUNS

    Opens the message centre at URL RUNS times, each in a tab of its own, and
    prints one JSON list: for each opening the milliseconds from the start of the
    navigation to the page's answer ("response_ms"), to the end of its load
    handler, which shows the first message's title ("loaded_ms"), and to the end of
    the loading of that message's body in its frame ("body_ms", the first message
    shown), the number of requests, and the page's resources with their start and
    duration; and what it showed: the message's id ("msgid"), its title ("title")
    and the text of its body ("body_text").
    """
    url, profile, runs = sys.argv[2], sys.argv[3], int(sys.argv[4])
    driver = start_driver(profile)
    openings = []
    try:
        for _ in range(runs):
            tab = driver.execute_cdp_cmd("Target.createTarget", {"url": url})["targetId"]
            driver.switch_to.window(tab)
            # The frame's first document (about:blank) has loaded too, before the
            # message's body replaces it: only the body's load counts.
            WebDriverWait(driver, 30, poll_frequency=0.01).until(lambda d: d.execute_script(
                "var f = document.getElementById('body');"
                "var w = f && f.contentWindow;"
                "var p = w && w.location.href !== 'about:blank' && w.performance;"
                "var n = p && p.getEntriesByType('navigation')[0];"
                "return document.readyState === 'complete' && n && n.loadEventEnd > 0;"))
            openings.append(driver.execute_script(TIMING))
            driver.execute_cdp_cmd("Target.closeTarget", {"targetId": tab})
            driver.switch_to.window(driver.window_handles[0])
    finally:
        print(json.dumps(openings))
        driver.quit()


def browse_main():
    """browser_probe.py --browse URL PROFILE_FOLDER CLICK END

    Opens URL in a tab of its own, clicks CLICK there, waits (at most 30 s) for
    the window the command opens, and ends it there: END is an element of its
    page to click, or "close" to close its tab. Then waits (at most 30 s) until
    the first page has carried out its "tavcmd://" command. Prints one JSON
    object: how many commands it carried out ("commands", null when none), its
    body's data-result attribute ("result"), the address of the window opened
    ("opened"), whether its tab closed ("closed"), and the severe console messages
    of the first page ("errors").
    """
    url, profile, click, end = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
    driver = start_driver(profile)
    result = {"commands": None, "result": None, "opened": None, "closed": False,
              "errors": None}
    loaded = "return document.readyState === 'complete' && !!window.__tavBridge;"
    try:
        first = driver.execute_cdp_cmd("Target.createTarget", {"url": url})["targetId"]
        driver.switch_to.window(first)
        WebDriverWait(driver, 30, poll_frequency=0.02).until(lambda d: d.execute_script(loaded))
        before = set(driver.window_handles)
        driver.find_element(By.CSS_SELECTOR, click).click()
        child = WebDriverWait(driver, 30, poll_frequency=0.05).until(
            lambda d: set(d.window_handles) - before).pop()
        driver.switch_to.window(child)
        WebDriverWait(driver, 30, poll_frequency=0.02).until(lambda d: d.execute_script(loaded))
        result["opened"] = driver.current_url
        try:
            if end == "close":
                driver.close()
            else:
                driver.find_element(By.CSS_SELECTOR, end).click()
        except WebDriverException:  # the page closed its tab while clicked
            pass
        result["closed"] = tab_closed(driver, child)
        driver.switch_to.window(first)
        result["commands"] = commands_done(driver)
        result["result"] = driver.execute_script(
            "return document.body.getAttribute('data-result');")
        # The browser asks for the icon of an opened page that names none (a
        # message's body): no fault of the pages.
        result["errors"] = [entry["message"] for entry in driver.get_log("browser")
                            if entry.get("level") == "SEVERE"
                            and "/favicon.ico " not in entry["message"]]
    finally:
        report_and_quit(driver, result)


def wizard_main():
    """browser_probe.py --wizard URL PROFILE_FOLDER CLICK...

    Opens a wizard's container page in a tab of its own, waits (at most 30 s)
    until it shows its first step (its body's data-msgid), then for each CLICK
    clicks that element of the step's frame ("iframe[name=workflow]") and waits
    (at most 30 s) until the container shows another step, or, for the last
    CLICK, until the step's page has carried out its command or the wizard has
    closed its tab. Prints one JSON object: the steps shown in order ("steps"),
    whether the last command was carried out ("done") and the severe console
    messages ("errors").
    """
    url, profile, clicks = sys.argv[2], sys.argv[3], sys.argv[4:]
    driver = start_driver(profile)
    result = {"steps": [], "done": False, "errors": None}
    step = "return document.body && document.body.getAttribute('data-msgid');"
    try:
        tab = driver.execute_cdp_cmd("Target.createTarget", {"url": url})["targetId"]
        driver.switch_to.window(tab)
        result["steps"].append(WebDriverWait(driver, 30, poll_frequency=0.02).until(
            lambda d: d.execute_script(step)))
        for index, click in enumerate(clicks):
            shown = result["steps"][-1]
            if index + 1 == len(clicks):
                result["errors"] = [entry["message"] for entry in driver.get_log("browser")
                                    if entry.get("level") == "SEVERE"]
            driver.switch_to.frame(driver.find_element(By.CSS_SELECTOR, "iframe[name=workflow]"))
            try:
                driver.find_element(By.CSS_SELECTOR, click).click()
            except WebDriverException:  # the wizard closed its tab while clicked
                pass
            if index + 1 == len(clicks):
                # A browser keeps a tab whose frames have navigated open when its
                # page asks to close it.
                try:
                    WebDriverWait(driver, 30, poll_frequency=0.05).until(
                        lambda d: tab not in d.window_handles or d.execute_script(COMMANDS))
                    result["done"] = True
                except TimeoutException:
                    pass
                except WebDriverException:  # the tab, or the browser, has ended
                    result["done"] = True
                break
            driver.switch_to.default_content()
            result["steps"].append(WebDriverWait(driver, 30, poll_frequency=0.02).until(
                lambda d: (lambda now: now if now and now != shown else None)(
                    d.execute_script(step))))
    except TimeoutException:
        pass
    finally:
        report_and_quit(driver, result)


def report_and_quit(driver, result):
    """Prints what a probe found, then ends its browser."""
    print(json.dumps(result))
    try:
        driver.quit()
    except Exception:
        pass


def tab_closed(driver, tab):
    """Whether the tab `tab` closes within 30 s."""
    try:
        WebDriverWait(driver, 30, poll_frequency=0.05).until(
            lambda d: tab not in d.window_handles)
        return True
    except TimeoutException:
        return False
    except WebDriverException:  # the browser may end with its last tab
        return True


def start_driver(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--push":
        push_main()
    elif len(sys.argv) > 1 and sys.argv[1] == "--timing":
        timing_main()
    elif len(sys.argv) > 1 and sys.argv[1] == "--browse":
        browse_main()
    elif len(sys.argv) > 1 and sys.argv[1] == "--wizard":
        wizard_main()
    else:
        main()
