#!/usr/bin/python3
"""Requests a hostile visitor can send, through a real web server: lighttpd
on a free loopback port runs CGIQuorvel through mod_cgi over an index that an
unattended run of the desktop program made of a small site.

Usage: e2e_web_hostile.py --cgi BIN --quorvel BIN

Checked: a search of too many words gets a plain message; a shortcut to a
script address is listed as a local document; links to documents with blanks,
"#", "?" and "%" in their names lead to those documents; a missing database
is reported without its path, which goes to the server's error log; a word
longer than a search word may be gets a plain message, and long lists are
answered at once; the pages say they are UTF-8; with result pages on
(`pagesize`), a run that stores the titles of documents it did not read
again, titles and context lines of a hostile document shown as text, page
numbers checked in POST and GET alike and unreadable query strings refused;
a request
held past its deadline and one beyond the memory ceiling get the error
response (the server runs the program with lowered test limits for these).
"""

import argparse
import os
import shutil
import socket
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from e2e_common import FAILURES, check, checks_result, run_quorvel
from web_server import quorvel_options, start_lighttpd, stop_lighttpd, web_work, write_registry

DOCUMENTS = {
    "plain.htm": "catalog of ordinary words\n",
    "my file#1?.htm": "catalog with a blank, hash and question mark\n",
    "pct%3C%22.htm": "catalog whose name looks encoded\n",
    "js.txt.url": "[InternetShortcut]\nURL=javascript:alert(document.domain)\n; catalog\n",
    "news.url": "[InternetShortcut]\nURL=HTTPS://news.example/a\n; catalog\n",
}


def options(site, database, http):
    """The options of a run over the site's pages and Internet shortcuts."""
    return quorvel_options(site, database, http, goahead="htm,url")


def post(base, search):
    """Posts the search form; returns (status, page text)."""
    return post_body(base, urllib.parse.urlencode({"dZoeken": search}).encode("latin-1"))


def post_body(base, body):
    """Posts the form body `body`; returns (status, page text)."""
    request = urllib.request.Request(base + "/SEARCH", data=body, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=60) as response:
            return response.status, response.read().decode("latin-1")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("latin-1")


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=30) as response:
            return response.status, response.read().decode("latin-1")
    except urllib.error.HTTPError as error:
        return error.code, ""


def held_post(port, announced, sent):
    """A client that announces `announced` body bytes, sends `sent`, then
    waits for the answer without sending more. Returns (seconds, answer)."""
    start = time.time()
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.sendall(("POST /cgi-bin/CGIQuorvel/SEARCH HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: %d\r\n\r\n" % announced).encode() + sent)
        answer = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            answer += piece
    return time.time() - start, answer.decode("latin-1")


def page_cases(base, port, site_url):
    status, page = post(base, " ".join(["e"] * 65))
    check(status == 200 and "The search holds too many words (at most 64) (error #16)" in page,
          "65 words get the plain message")
    check("<tr>" not in page, "65 words list nothing")
    status, page = post(base, " ".join(["a"] * 400000))
    check("The search holds too many words (at most 64) (error #16)" in page,
          "a body of half a million words gets the plain message")

    status, page = post(base, "catalog")
    check(status == 200, "ordinary search answered")
    rows = {
        "script shortcut listed as a local document":
            '<A HREF="%sjs.txt.url">js.txt.url</a>' % site_url,
        "web shortcut keeps its address": '<A HREF="HTTPS://news.example/a">news</a>',
        "blank, hash and question mark encoded":
            '<A HREF="%smy%%20file%%231%%3F.htm">my file#1?.htm</a>' % site_url,
        "percent encoded": '<A HREF="%spct%%253C%%2522.htm">pct%%3C%%22.htm</a>' % site_url,
        "plain name unchanged": '<A HREF="%splain.htm">plain.htm</a>' % site_url,
    }
    for what, row in rows.items():
        check(row in page, what)
    check("javascript:" not in page, "no script address on the page")
    # The encoded links lead to the documents themselves.
    for name in ("my%20file%231%3F.htm", "pct%253C%2522.htm", "plain.htm"):
        status, text = fetch(site_url + name)
        check(status == 200 and "catalog" in text, "link %s leads to its document" % name)

    status, page = post(base, " ".join(["catalog"] * 64))
    check(page.count("<tr>") == 5, "64 words are searched and list what one word lists")

    # Every word is a pattern judged against the whole vocabulary.
    too_long = "A search word is too long (at most 1024 bytes) (error #93)"
    status, page = post(base, "catalog " + "a" * 1025)
    check(status == 200 and too_long in page and "<tr>" not in page,
          "a word of 1025 bytes gets the plain message")
    status, page = post(base, "*[" + "7" * ((1 << 20) - 32) + "]*")
    check(status == 200 and too_long in page, "a list of a megabyte gets the plain message")
    lists = ["*[%st]*" % ("7" * (1019 - i)) for i in range(32)] + \
            ["*[!%s]*" % ("7" * (1019 - i)) for i in range(32)]
    started = time.time()
    status, page = post(base, " ".join(lists))
    check(status == 200 and page.count("<tr>") == 5 and page.rstrip().endswith("</BODY></HTML>"),
          "64 distinct lists of 1 KiB list what 'catalog' lists")
    check(time.time() - started < 10, "64 lists of 1 KiB answered in %.1f s" % (time.time() - started))

    # The pages say their encoding; the header says nothing the server gave.
    request = urllib.request.Request(base + "/SEARCH")
    with urllib.request.urlopen(request, timeout=60) as response:
        check(response.headers.get("Content-Type") == "text/html; charset=utf-8",
              "the form is sent as UTF-8 (got %r)" % response.headers.get("Content-Type"))


HOSTILE_PAGE = ("<html><head><title><script>alert(1)</script>&lt;img src=x onerror=alert(2)&gt;"
                "</title></head>\n<body><p>&lt;script&gt;catalog&lt;/script&gt; "
                "\"catalog\" <b onclick=x>bold</b></p></body></html>\n")


def get(base, query):
    """A GET of the search selector with `query`; returns (status, page text)."""
    try:
        with urllib.request.urlopen(base + "/SEARCH?" + query, timeout=60) as response:
            return response.status, response.read().decode("latin-1")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("latin-1")


def paged_cases(args, base, site, database, site_url, work, registry):
    """Result pages of three rows over the site and a hostile page added
    after the first run: a rerun with the option newly on reads only the new
    page, and stores the titles of every page."""
    # On a copy of the index, so the cases after these see the site as it was.
    paged_database = os.path.join(work, "paged-db")
    shutil.copytree(database, paged_database)
    hostile = os.path.join(site, "hostile.htm")
    with open(hostile, "w", newline="\n") as f:
        f.write(HOSTILE_PAGE)
    paged = dict(options(site, paged_database, site_url), table="0", pagesize="3")
    write_registry(registry, paged)
    run_quorvel(args.quorvel, work, registry)

    status, page = post(base, "catalog")
    check(status == 200 and "Documents 1 to 3 of 6" in page, "the first page counts six hits")
    check("<script" not in page.lower() and "<img" not in page and "onclick" not in page,
          "no markup of the hostile page on the result page")
    check("&lt;img src=x onerror=alert(2)&gt;</b>" in page, "the hostile title is shown as text")
    check("&lt;script&gt;<b>catalog</b>&lt;/script&gt; &quot;<b>catalog</b>&quot; bold" in page,
          "the hostile context line is shown as text, the search word marked")
    check("<b>plain.htm</b>" not in page and "<b>catalog of ordinary words</b>" not in page,
          "pages without a title element show their address")
    status, page = get(base, "dZoeken=catalog&page=2")
    check(status == 200 and "Documents 4 to 6 of 6" in page, "a GET gives the second page")
    for asked, shown in (("99999999999999999999999", "4 to 6"), ("abc", "1 to 3"), ("-1", "1 to 3"),
                         ("", "1 to 3")):
        status, page = get(base, "dZoeken=catalog&page=" + urllib.parse.quote(asked))
        check(status == 200 and "Documents %s of 6" % shown in page,
              "page %r gives documents %s" % (asked, shown))
    # lighttpd encodes a stray "%" itself; a server that does not hands it on
    # and the program refuses it as it refuses such a body.
    status, page = get(base, "dZoeken=cat%zz")
    check((status == 500 and "(error #400)" in page) or
          (status == 200 and 'VALUE="cat%zz"' in page),
          "a stray %% in the query string is refused or taken as text (status %d)" % status)
    status, page = get(base, urllib.parse.urlencode({"dZoeken": " ".join(["e"] * 65)}))
    check("The search holds too many words (at most 64) (error #16)" in page,
          "65 words by GET get the plain message")
    status, page = get(base, "dZoeken=%22%3E%3Cscript%3Ex%3C/script%3E")
    check(status == 200 and "<script" not in page, "a hostile search text by GET is shown as text")
    os.remove(hostile)
    write_registry(registry, options(site, database, site_url))


def run(args):
    work = tempfile.mkdtemp(prefix="quorvel-hostile-")
    lighttpd = None
    try:
        folders = web_work(work, args.cgi)
        www, site, database = folders.www, folders.site, folders.database
        registry, cgi_bin = folders.registry, folders.cgi_bin
        for name, text in DOCUMENTS.items():
            with open(os.path.join(site, name), "w", newline="\n") as f:
                f.write(text)

        # What the program writes to standard error goes to this log.
        cgi_log = os.path.join(work, "cgi-errors.log")
        lighttpd, port = start_lighttpd(work, www, cgi_bin, registry,
                                        extra_config='server.breakagelog = "%s"' % cgi_log)
        site_url = "http://127.0.0.1:%d/site/" % port
        write_registry(registry, options(site, database, site_url))
        run_quorvel(args.quorvel, work, registry)
        base = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel" % port
        page_cases(base, port, site_url)
        paged_cases(args, base, site, database, site_url, work, registry)

        # A missing database: its path is for the error log only.
        write_registry(registry, options(site, os.path.join(work, "gone"), site_url))
        status, page = post(base, "catalog")
        check("The index database could not be found (error #3024)" in page,
              "missing database reported by its number and kind")
        check(work not in page, "no server path on the page")
        with open(cgi_log) as f:
            log = f.read()
        check(os.path.join(work, "gone", "Quorvel.mdb") in log, "the error log has the path")
        write_registry(registry, options(site, database, site_url))
        stop_lighttpd(lighttpd)
        lighttpd = None

        # The limits, lowered for the test; the server hands the body over as
        # it arrives, so a client that stops sending holds the program.
        lighttpd, port = start_lighttpd(
            work, www, cgi_bin, registry,
            environment={"QUORVEL_TEST_DEADLINE_MS": "1000",
                         "QUORVEL_TEST_MEMORY_BYTES": "10000000"},
            extra_config="server.stream-request-body = 2")
        site_url = "http://127.0.0.1:%d/site/" % port
        write_registry(registry, options(site, database, site_url))
        base = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel" % port
        status, page = post(base, "catalog")
        check(status == 200 and page.count("<tr>") == 5, "an ordinary search fits the limits")

        seconds, answer = held_post(port, 100, b"dZoeken=ca")
        check(answer.startswith("HTTP/1.0 500") or answer.startswith("HTTP/1.1 500"),
              "a held request gets status 500 (got %r)" % answer[:40])
        check("The request took too long (error #32758)" in answer,
              "a held request gets the deadline's error response")
        check(seconds < 15, "the deadline ended it after %.1f s" % seconds)

        # No request within the word limits needs ten megabytes: a body of a
        # megabyte beside 64 words of 1 KiB fits...
        body = urllib.parse.urlencode({"dZoeken": " ".join(["a" * 1024] * 63 + ["catalog"])})
        body += "&filler=" + "a" * ((1 << 20) - len(body) - 8)
        status, page = post_body(base, body.encode("ascii"))
        check(status == 200 and page.count("<tr>") == 5,
              "a megabyte body with 64 long words fits the limits (status %d)" % status)
        stop_lighttpd(lighttpd)
        lighttpd = None
        # ...and below what any search needs, the visitor gets the error response.
        lighttpd, port = start_lighttpd(
            work, www, cgi_bin, registry,
            environment={"QUORVEL_TEST_MEMORY_BYTES": "1000000"})
        base = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel" % port
        status, page = post(base, "catalog")
        check(status == 500 and "Out of memory (error #" in page,
              "a request beyond the memory ceiling gets the error response (status %d)" % status)
    finally:
        stop_lighttpd(lighttpd)
        if FAILURES:
            print("work folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--quorvel", required=True)
    args = parser.parse_args()
    run(args)
    return checks_result()


if __name__ == "__main__":
    sys.exit(main())
