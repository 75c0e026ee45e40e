#!/usr/bin/python3
"""Pictures of the web search's result pages (`pagesize`) in headless
Chromium, for looking at them: the search form, the first and a later page
of a common word, two must-words, a substring, a page past the end, and the
same search with the option off.

Usage: result_pages_screens.py BASE OUT_DIR [OPTIONS_FILE]
  BASE          the web search's address, e.g. http://127.0.0.1:8080/cgi-bin/CGIQuorvel
  OUT_DIR       where the pictures go
  OPTIONS_FILE  the options the server's web search reads (scripts/serve.sh:
                work/serve/registry/HKEY_CURRENT_USER.reg); with it, the last
                picture is taken with `pagesize` off, and the value restored
"""

import os
import re
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from e2e_web_search import start_chromium  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def shoot(driver, out, name):
    height = driver.execute_script("return document.body.scrollHeight")
    driver.set_window_size(1200, min(max(height + 40, 700), 4000))
    path = os.path.join(out, name)
    driver.save_screenshot(path)
    print(path, driver.title, "|", driver.find_element(By.TAG_NAME, "h2").text)


def search(driver, base, text, exact=False):
    driver.get(base + "/SEARCH")
    box = driver.find_element(By.NAME, "dZoeken")
    box.send_keys(text)
    if exact:
        driver.find_element(By.NAME, "exactmatch").click()
    box.submit()


def main():
    base, out = sys.argv[1], sys.argv[2]
    options = sys.argv[3] if len(sys.argv) > 3 else None
    os.makedirs(out, exist_ok=True)
    driver = start_chromium(tempfile.mkdtemp(prefix="quorvel-screens-"))
    try:
        driver.get(base + "/SEARCH")
        shoot(driver, out, "01-form.png")
        search(driver, base, "function")
        shoot(driver, out, "02-function-page-1.png")
        driver.find_element(By.LINK_TEXT, "3").click()
        shoot(driver, out, "03-function-page-3.png")
        driver.find_element(By.PARTIAL_LINK_TEXT, "Next").click()
        shoot(driver, out, "04-function-page-4-by-next.png")
        search(driver, base, "+socket +timeout")
        shoot(driver, out, "05-socket-timeout.png")
        search(driver, base, "iterat")
        shoot(driver, out, "06-iterat.png")
        driver.get(base + "/SEARCH?" + urllib.parse.urlencode({"dZoeken": "sunau wave", "page": "999"}))
        shoot(driver, out, "07-page-past-the-end.png")
        search(driver, base, "<script>alert(1)</script> +print", exact=True)
        shoot(driver, out, "08-hostile-text-exact.png")
        if options:
            with open(options, encoding="latin-1") as f:
                kept = f.read()
            with open(options, "w", encoding="latin-1", newline="") as f:
                f.write(re.sub(r'"pagesize"="[^"]*"', '"pagesize"=""', kept))
            try:
                search(driver, base, "sunau wave")
                shoot(driver, out, "09-option-off.png")
            finally:
                with open(options, "w", encoding="latin-1", newline="") as f:
                    f.write(kept)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
