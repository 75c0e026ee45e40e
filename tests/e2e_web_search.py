#!/usr/bin/python3
"""The web search as a visitor uses it: lighttpd on a free loopback port runs
CGIQuorvel through mod_cgi over an index of the fixture site, and headless
Chromium fills in the form.

Usage: e2e_web_search.py --cgi BIN --quorvel BIN --test-cluster BIN --site DIR
                         --screenshots DIR

The index is made by an unattended run of the desktop program over a copy of
the site, which lighttpd also serves, so the result links can be followed.

Then the same index in a PostgreSQL server's store: a cluster of the test's
own (test_cluster: a primary, a streaming hot standby, pgbouncer before the
primary), filled with Quorvel --copy-index from the index file. The same
requests through lighttpd (under www-data when the test runs as root), with
the web server's read-only role, give the same pages, byte for byte, from
the primary, through pgbouncer, from the standby and through an address of
two hosts that prefers the standby.
"""

import argparse
import grp
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait

from e2e_common import FAILURES, check, checks_result, run_quorvel
from server_store import start_cluster, stop_cluster
from web_server import (print_error_log, quorvel_options, start_lighttpd, stop_lighttpd,
                        web_work, write_registry)


def build_index_with_quorvel(quorvel, work, site, database, registry, http):
    """An unattended run of the desktop program over the site: it starts its
    run five seconds after opening and ends itself after the run."""
    write_registry(registry, quorvel_options(site, database, http))
    run_quorvel(quorvel, work, registry)


def start_chromium(work):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1000,720",
                 "--user-data-dir=" + os.path.join(work, "chromium-profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(executable_path="/usr/bin/chromedriver",
                      log_path=os.path.join(work, "chromedriver.log"))
    return webdriver.Chrome(service=service, options=options)


def result_links(driver):
    return [(a.get_attribute("href"), a.text)
            for a in driver.find_elements(By.CSS_SELECTOR, "table a")]


# A mark set in the window of the page that is shown: a page that loads
# after it gets a fresh window without it. Asking the browser for the mark
# never touches an element of the old page, which a wait on staleness does
# and which, while the page is being replaced, can fail with errors that are
# not stale-element ones ("Node with given id does not belong to the
# document").
NEW_PAGE_LOADED = """
return window.quorvelOldPage === undefined && document.readyState === "complete";
"""


def act_and_wait(driver, action):
    """Runs `action` (a click, a form submission) and waits until the page
    it leads to has loaded: the action returns before the browser leaves
    the current page. A failure to ask while the browser is between two
    pages is asked again."""
    driver.execute_script("window.quorvelOldPage = true;")
    action()
    WebDriverWait(driver, 30, poll_frequency=0.05,
                  ignored_exceptions=(WebDriverException,)).until(
        lambda d: d.execute_script(NEW_PAGE_LOADED))


def click_and_wait(driver, element):
    """Clicks a link or submit button and waits until the next page has loaded."""
    act_and_wait(driver, element.click)


def search(driver, base, text, exact):
    driver.get(base + "/search")
    box = driver.find_element(By.NAME, "dZoeken")
    box.clear()
    box.send_keys(text)
    if exact:
        driver.find_element(By.NAME, "exactmatch").click()
    click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "input[type=submit]"))


# What a visitor sends: (method, path, form fields or None).
STORE_REQUESTS = [
    ("GET", "/search", None),
    ("POST", "/SEARCH", {"dZoeken": "+cat", "exactmatch": "false"}),
    ("POST", "/SEARCH", {"dZoeken": "cat"}),
    ("POST", "/SEARCH", {"dZoeken": "-dog cat"}),
    ("POST", "/SEARCH", {"dZoeken": "*at* +the"}),
    ("POST", "/SEARCH", {"dZoeken": "c?t [!x]og"}),
    ("POST", "/SEARCH", {"dZoeken": '"<b>cat'}),
    ("POST", "/SEARCH", {"dZoeken": "O'Neil"}),
    ("POST", "/SEARCH", {"dZoeken": "nothingsuch"}),
    ("GET", "/bogus", None),
    ("POST", "/SEARCH", {"exactmatch": "false"}),
]


def fetch(base, method, path, fields):
    """The status and body of one request, error statuses included."""
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    data = urllib.parse.urlencode(fields).encode() if fields is not None else None
    request = urllib.request.Request(base + path, data=data, method=method)
    try:
        with opener.open(request, timeout=30) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def store_pages(base, registry, options):
    """Every request of STORE_REQUESTS with the options `options`, with and
    without result pages."""
    pages = []
    for pagesize in ("", "10"):
        write_registry(registry, dict(options, pagesize=pagesize))
        for method, path, fields in STORE_REQUESTS:
            pages.append(((pagesize, method, path, fields), fetch(base, method, path, fields)))
    return pages


def web_account(work, server_work):
    """Under root: opens `work` to the web server's account and gives it
    `server_work` (lighttpd's error log and uploads); returns lighttpd's
    account arguments."""
    if os.geteuid() != 0:
        return {}
    web = pwd.getpwnam("www-data")
    os.chmod(work, 0o755)
    os.chown(server_work, web.pw_uid, web.pw_gid)
    return {"username": web.pw_name, "group": grp.getgrgid(web.pw_gid).gr_name}


def compare_server_store(args, work, folders, http):
    """The index copied into a server's store, searched through lighttpd as
    the file was: the same pages from each of the server's addresses."""
    cluster = None
    lighttpd = None
    store_work = os.path.join(work, "server")
    os.makedirs(store_work)
    try:
        try:
            cluster = start_cluster(args.test_cluster, ["quorvel"])
        except RuntimeError as error:
            check(False, "the test's PostgreSQL cluster starts: %s" % error)
            return
        copy = subprocess.run([args.quorvel, "--copy-index", folders.database + "/",
                               cluster.addresses["quorvel.indexer"]],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        check(copy.returncode == 0 and copy.stderr == "",
              "Quorvel --copy-index fills the server's store: %s%s" % (copy.stdout, copy.stderr))
        cluster.sync()

        registry = os.path.join(store_work, "registry")
        lighttpd, port = start_lighttpd(store_work, folders.www, folders.cgi_bin, registry,
                                        **web_account(work, store_work))
        base = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel" % port
        options = {"text": folders.site + "/", "http": http, "background": ""}
        reference = store_pages(base, registry, dict(options, database=folders.database + "/"))
        check(any(b"cat.htm" in body for _, (_, body) in reference), "the file's pages list documents")
        for name in ("web", "pooler", "standby", "hosts"):
            address = cluster.addresses["quorvel." + name]
            pages = store_pages(base, registry, dict(options, database=address))
            differing = [request for (request, got), (_, want) in zip(pages, reference)
                         if got != want]
            check(not differing, "the server's %s (%s) gives the file's pages: %r"
                  % (name, address, differing[:3]))
    finally:
        stop_lighttpd(lighttpd)
        if FAILURES:
            print_error_log(store_work)
        stop_cluster(cluster)


def run(args):
    work = tempfile.mkdtemp(prefix="quorvel-e2e-")
    lighttpd = None
    driver = None
    try:
        folders = web_work(work, args.cgi)
        www, site, database = folders.www, folders.site, folders.database
        registry, cgi_bin = folders.registry, folders.cgi_bin
        shutil.copytree(args.site, site, dirs_exist_ok=True)

        # The port must be known before the index is made: the site address
        # is an option the result links use.
        lighttpd, port = start_lighttpd(work, www, cgi_bin, registry)
        http = "http://127.0.0.1:%d/site/" % port
        build_index_with_quorvel(args.quorvel, work, site, database, registry, http)
        check(os.path.exists(os.path.join(database, "Quorvel.mdb")), "index database made")

        base = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel" % port
        driver = start_chromium(work)
        os.makedirs(args.screenshots, exist_ok=True)

        # The form.
        driver.get(base + "/search")
        check(driver.find_element(By.TAG_NAME, "h2").text == "Searching for...", "form heading")
        form = driver.find_element(By.TAG_NAME, "form")
        check(form.get_attribute("action") == base + "/SEARCH", "form posts to /SEARCH")
        check(driver.find_element(By.NAME, "exactmatch").get_attribute("type") == "checkbox",
              "exact-match box")
        driver.find_element(By.NAME, "dZoeken").send_keys("+cat")
        driver.find_element(By.NAME, "exactmatch").click()
        driver.save_screenshot(os.path.join(args.screenshots, "form.png"))

        # An exact-match search for a must-word: cat itself, not category.
        search(driver, base, "+cat", exact=True)
        heading = driver.find_element(By.TAG_NAME, "h2").text
        # The heading's two lines read as one, joined by a blank.
        check(heading == "Search Result for ' +cat (exact match):", "result heading: " + heading)
        links = result_links(driver)
        check(links == [(http + "animals/cat.htm", "cat.htm"),
                        (http + "animals/catdog.htm", "catdog.htm")],
              "exact-match links: %r" % (links,))
        again = driver.find_element(By.NAME, "dZoeken")
        check(again.get_attribute("value") == "+cat", "search-again box holds the search text")
        check(not driver.find_element(By.NAME, "exactmatch").is_selected(),
              "search-again exact-match box is not ticked")
        driver.save_screenshot(os.path.join(args.screenshots, "result.png"))

        # The link of a result opens the document from the same server.
        click_and_wait(driver, driver.find_element(By.LINK_TEXT, "cat.htm"))
        check("The cat sleeps" in driver.find_element(By.TAG_NAME, "body").text,
              "result link opens the document")

        # Without exact match, and in typed order: "-dog cat" lists catdog.htm,
        # whose last hit is the plain word cat.
        search(driver, base, "-dog cat", exact=False)
        names = [text for _, text in result_links(driver)]
        check(names == ["cat.htm", "catdog.htm", "category.htm"],
              "typed-order links: %r" % (names,))

        # Search again from the result page, with text that must be escaped.
        box = driver.find_element(By.NAME, "dZoeken")
        box.clear()
        box.send_keys('"<b>cat')
        click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "input[type=submit]"))
        heading = driver.find_element(By.TAG_NAME, "h2").text
        check(heading == "Search Result for ' \"<b>cat (no exact match):",
              "escaped text shows as typed: " + heading)
        check(driver.find_element(By.NAME, "dZoeken").get_attribute("value") == '"<b>cat',
              "escaped text in the search-again box")
        check(not driver.find_elements(By.TAG_NAME, "b"), "no markup injected")

        # A GET on a selector it does not serve.
        driver.get(base + "/bogus")
        check(driver.find_element(By.TAG_NAME, "h2").text == 'Bad GET selector "BOGUS"',
              "bad GET selector")

        # A POST without the search field: the framework's error page, status 500.
        driver.get(base + "/search")
        act_and_wait(driver, lambda: driver.execute_script("""
            const form = document.createElement('form');
            form.method = 'POST';
            form.action = arguments[0];
            const box = document.createElement('input');
            box.name = 'exactmatch';
            box.value = 'false';
            form.appendChild(box);
            document.body.appendChild(form);
            form.submit();
        """, base + "/SEARCH"))
        check(driver.title == "Error in /cgi-bin/CGIQuorvel", "error page title: " + driver.title)
        check("Unknown form field (error #32757)" in driver.find_element(By.TAG_NAME, "pre").text,
              "error page names the missing form field")
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            opener.open(urllib.request.Request(base + "/SEARCH", data=b"exactmatch=false"),
                        timeout=10)
            check(False, "POST without the field answers 500")
        except urllib.error.HTTPError as error:
            check(error.code == 500, "POST without the field answers %d" % error.code)

        compare_server_store(args, work, folders, http)
    finally:
        if driver is not None:
            driver.quit()
        stop_lighttpd(lighttpd)
        if FAILURES:
            print_error_log(work)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--test-cluster", required=True)
    args = parser.parse_args()
    run(args)
    return checks_result()


if __name__ == "__main__":
    sys.exit(main())
