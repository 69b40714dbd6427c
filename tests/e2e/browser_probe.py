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
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


# The page's data-msgid attribute as it changes, one entry for each message shown.
WATCH_SHOWN = """
window.__probeShown = [];
function probeNote() {
  var shown = document.body.getAttribute("data-msgid");
  var list = window.__probeShown;
  if (shown && list[list.length - 1] !== shown) list.push(shown);
}
probeNote();
new MutationObserver(probeNote).observe(document.body,
    {attributes: true, attributeFilter: ["data-msgid"]});
"""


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
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(url)
        first_ms = driver.execute_script(
            "return Math.round(performance.getEntriesByType('navigation')[0].loadEventEnd);")
        # Every change is kept in the page, so a slow poll on a loaded machine
        # misses none of a fast rotation.
        driver.execute_script(WATCH_SHOWN)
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
            try:
                commands = WebDriverWait(driver, 30, poll_frequency=0.02).until(
                    lambda d: d.execute_script(
                        "return document.documentElement.getAttribute('data-tavcmds');"))
            except TimeoutException:
                pass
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


if __name__ == "__main__":
    main()
