#!/usr/bin/python3
"""The web search under load while the index grows: lighttpd on a free
loopback port runs CGIQuorvel through mod_cgi, and 8 clients send 200 POST
searches while an unattended Quorvel run writes the second part of the site
into the same index.

Usage: e2e_web_load.py --cgi BIN --quorvel BIN

Checks:
- every response is whole: a complete page (it ends with "</BODY></HTML>"),
  the search's problem page naming the engine's failure, or the framework's
  error response naming its cause; none is empty, none cut short, no 5xx
  without a cause; the empty search text gives the problem page, every other
  search a complete page (a lock the writer holds must not surface as a
  failure);
- what a complete page lists lies between the same search over the first
  part alone and over the whole site (documents are committed whole, one
  transaction each);
- after the run the index holds exactly the (document, word) pairs and the
  documents of the whole site, computed here from the files the test wrote.

The site is written by the test: made-up lowercase words, so the pairs can be
computed without the word cutter's case rules. Every wait is bounded.

bench/web_load.py measures the same traffic on a large index and imports
post_search, classify and document_count from here; the server and the
options come to both from web_server.py beside this file.
"""

import argparse
import os
import queue
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from e2e_common import FAILURES, check, checks_result, quorvel_environment
from web_server import (print_error_log, quorvel_options, start_lighttpd, stop_lighttpd,
                        web_work, write_registry)

DOCUMENTS = 2000       # the whole site
FIRST_PART = 600       # indexed before the clients start
CLIENTS = 8
REQUESTS = 200
REQUEST_TIMEOUT = 60   # seconds for one search
LOAD_DEADLINE = 240    # seconds for all searches together
PACE = 0.25            # seconds a client waits between its searches, so the
                       # 200 spread over most of the run instead of its first second
RUN_TIMEOUT = 180      # seconds for one Quorvel run

COMMON = "harbor"      # in every document
PAIRED = "lantern"     # in every third document
RARE = "zyzzogeton"    # in three documents: one of the first part, two of the rest
RARE_DOCUMENTS = (17, 1234, 1999)

# (search text, exact match): the mix the clients cycle through.
SEARCHES = [
    (COMMON, False),
    (COMMON, True),
    (RARE, False),
    ("+" + RARE, True),
    ("+%s +%s" % (COMMON, PAIRED), False),
    ("+%s +%s" % (COMMON, PAIRED), True),
    ("%s -%s" % (COMMON, PAIRED), False),
    ("%s -%s" % (COMMON, PAIRED), True),
    ("e", False),
    ("e", True),
    ("", False),
    ("", True),
]

LINK_ROW = re.compile(r'<tr><td align=center><A HREF="([^"]*)">')
PROBLEM = re.compile(r"VB reports: <CODE>(.+) \(error #(-?\d+)\)</CODE>")
ERROR_CAUSE = re.compile(r"<PRE>(.+)</PRE>")
PAGE_END = "</BODY></HTML>\r\n"


# --- The site ------------------------------------------------------------------

def vocabulary(rng, count):
    """Made-up lowercase words of four to nine letters; none contains the
    test's marked words, so their documents are the ones the test chose."""
    words = set()
    while len(words) < count:
        length = rng.randint(4, 9)
        word = "".join(rng.choice("bcdfghklmnprstvw") + rng.choice("aeiou")
                       for _ in range((length + 1) // 2))[:length]
        if COMMON not in word and PAIRED not in word and RARE not in word:
            words.add(word)
    return sorted(words)


def document_name(i):
    return "part%d/f%02d/doc%04d.htm" % (i % 2, (i // 2) % 20, i)


def write_site(site, first, last, rng_seed=7):
    """Writes documents first..last-1 below `site`; returns {relative name:
    set of words} for them. Tag names and the words of one and two letters
    in the markup are part of what the index must hold or leave out."""
    rng = random.Random(rng_seed)
    words = vocabulary(rng, 5000)
    pairs = {}
    for i in range(DOCUMENTS):
        lines = [" ".join(rng.choice(words) for _ in range(6)) for _ in range(8)]
        if i < first or i >= last:
            continue
        lines[0] = COMMON + " " + lines[0]
        if i % 3 == 0:
            lines[3] += " " + PAIRED
        if i in RARE_DOCUMENTS:
            lines[5] += " " + RARE
        body = "<html><body><p>\n" + "\n".join(lines) + "\n</p></body></html>\n"
        name = document_name(i)
        path = os.path.join(site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="\n") as f:
            f.write(body)
        found = set()
        for line in body.split("\n"):
            found.update(w for w in re.findall(r"[a-z]+", line) if len(w) >= 3)
        pairs[name] = found
    return pairs


# --- The Quorvel runs ---------------------------------------------------------

def start_quorvel(quorvel, work, registry):
    """An unattended run: it starts five seconds after opening, ends itself
    after the run, and reports to standard error."""
    return subprocess.Popen([quorvel], env=quorvel_environment(registry, work), cwd=work,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def finish_quorvel(process, what):
    try:
        output, _ = process.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        output, _ = process.communicate()
        check(False, what + " ended within %d s" % RUN_TIMEOUT)
        return
    print(output)
    check(process.returncode == 0, what + " ended with %d" % process.returncode)


def read_only(database_file):
    connection = sqlite3.connect("file:%s?mode=ro" % database_file, uri=True, timeout=30)
    return connection


def document_count(database_file):
    """Rows of inhoud, or -1 while the file cannot be read."""
    try:
        connection = read_only(database_file)
        try:
            return connection.execute('SELECT count(*) FROM "inhoud"').fetchone()[0]
        finally:
            connection.close()
    except sqlite3.Error:
        return -1


# --- The searches -------------------------------------------------------------

def post_search(opener, address, text, exact):
    """Sends one search as the form does; returns (status, body text, error)."""
    fields = [("dZoeken", text)]
    if exact:
        fields.append(("exactmatch", "false"))
    data = urllib.parse.urlencode(fields).encode("ascii")
    request = urllib.request.Request(
        address, data=data,
        headers={"Content-Type": "application/x-www-form-urlencoded"})
    try:
        with opener.open(request, timeout=REQUEST_TIMEOUT) as response:
            return response.status, response.read().decode("latin-1"), None
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("latin-1"), None
    except Exception as error:  # a reset, a timeout, a closed connection
        return None, "", "%s: %s" % (type(error).__name__, error)


def classify(status, body, error):
    """Returns (kind, cause): kind is "complete", "problem", "error" or a
    fault ("no response", "empty", "cut short", "5xx without a cause")."""
    if error is not None:
        return "no response", error
    if not body:
        return "empty", "status %s" % status
    if status is not None and status >= 500:
        cause = ERROR_CAUSE.search(body)
        if cause and cause.group(1).strip() and body.endswith("</A></BODY></HTML>\r\n"):
            return "error", "%d %s" % (status, cause.group(1))
        return "5xx without a cause", "status %d: %r" % (status, body[-300:])
    if status == 200 and body.endswith(PAGE_END):
        return "complete", ""
    problem = PROBLEM.search(body)
    if status == 200 and "<H2>There was a problem:</H2>" in body and problem \
            and problem.group(1).strip() and body.endswith("</H3>\r\n"):
        return "problem", "%s (error #%s)" % (problem.group(1), problem.group(2))
    return "cut short", "status %s: %r" % (status, body[-300:])


def listed_documents(body):
    return set(LINK_ROW.findall(body))


def search_once(opener, address, text, exact):
    status, body, error = post_search(opener, address, text, exact)
    kind, cause = classify(status, body, error)
    return kind, cause, listed_documents(body) if kind == "complete" else None


class Load:
    """8 clients take searches from one queue of 200; each records what came
    back and how far the writer was (inhoud rows) when it was sent and when
    its answer was whole."""

    def __init__(self, opener, address, database_file):
        self.opener = opener
        self.address = address
        self.database_file = database_file
        self.work = queue.Queue()
        for n in range(REQUESTS):
            self.work.put(SEARCHES[n % len(SEARCHES)])
        self.results = []
        self.lock = threading.Lock()
        self.documents = -1  # the monitor's last count
        self.stop = threading.Event()

    def monitor(self):
        while not self.stop.is_set():
            self.documents = document_count(self.database_file)
            self.stop.wait(0.02)

    def client(self, deadline):
        while time.time() < deadline:
            try:
                text, exact = self.work.get_nowait()
            except queue.Empty:
                return
            sent_at = self.documents
            kind, cause, listed = search_once(self.opener, self.address, text, exact)
            with self.lock:
                self.results.append((text, exact, kind, cause, listed, sent_at, self.documents))
            self.stop.wait(PACE)

    def run(self):
        watcher = threading.Thread(target=self.monitor, daemon=True)
        watcher.start()
        deadline = time.time() + LOAD_DEADLINE
        clients = [threading.Thread(target=self.client, args=(deadline,), daemon=True)
                   for _ in range(CLIENTS)]
        for c in clients:
            c.start()
        for c in clients:
            c.join(max(1, deadline - time.time() + REQUEST_TIMEOUT))
        self.stop.set()
        watcher.join(5)
        return not any(c.is_alive() for c in clients)


# --- The test -----------------------------------------------------------------

def run(args):
    work = tempfile.mkdtemp(prefix="quorvel-load-")
    lighttpd = None
    writer = None
    try:
        folders = web_work(work, args.cgi)
        www, site, database = folders.www, folders.site, folders.database
        registry, cgi_bin = folders.registry, folders.cgi_bin
        database_file = os.path.join(database, "Quorvel.mdb")

        lighttpd, port = start_lighttpd(work, www, cgi_bin, registry)
        http = "http://127.0.0.1:%d/site/" % port
        address = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel/SEARCH" % port
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

        # The first part, indexed from an empty database.
        expected = write_site(site, 0, FIRST_PART)
        write_registry(registry, quorvel_options(site, database, http, "-1"))
        first_run = start_quorvel(args.quorvel, work, registry)
        finish_quorvel(first_run, "first run")
        check(document_count(database_file) == FIRST_PART,
              "first run indexed %d documents" % FIRST_PART)

        # Each search once over the first part alone: the least a search
        # during the second run may list.
        before = {}
        for text, exact in SEARCHES:
            before[(text, exact)] = search_once(opener, address, text, exact)

        # The rest of the site, written by a second run that keeps the index.
        expected.update(write_site(site, FIRST_PART, DOCUMENTS))
        write_registry(registry, quorvel_options(site, database, http, "0"))
        writer = start_quorvel(args.quorvel, work, registry)
        deadline = time.time() + 60
        while time.time() < deadline and writer.poll() is None \
                and document_count(database_file) <= FIRST_PART:
            time.sleep(0.02)
        check(writer.poll() is None and document_count(database_file) < DOCUMENTS,
              "the second run is writing when the clients start")

        load = Load(opener, address, database_file)
        started = time.time()
        check(load.run(), "every client ended within its bound")
        took = time.time() - started
        finish_quorvel(writer, "second run")
        writer = None

        # Each search once over the whole site: the most a search during the
        # second run may list.
        after = {}
        for text, exact in SEARCHES:
            after[(text, exact)] = search_once(opener, address, text, exact)

        results = load.results
        check(len(results) == REQUESTS, "%d of %d searches answered" % (len(results), REQUESTS))
        during = sum(1 for r in results if 0 <= r[5] < DOCUMENTS)
        print("%d searches in %.1f s; %d of them were sent while the run was writing" %
              (len(results), took, during))
        check(during > 0, "searches overlapped the writing run")

        # What came back, by search.
        tally = {}
        for text, exact, kind, cause, _, _, _ in results:
            key = (text, exact, kind, cause)
            tally[key] = tally.get(key, 0) + 1
        print("responses under load:")
        for (text, exact, kind, cause), count in sorted(tally.items()):
            print("  %3d x %-26r exact=%-5s %s %s" % (count, text, exact, kind, cause))

        for text, exact, kind, cause, listed, _, _ in results:
            what = "search %r exact=%s under load" % (text, exact)
            if text == "":
                check(kind == "problem" and "error #" in cause,
                      what + " gives the problem page naming its cause: " + kind + " " + cause)
                continue
            if kind != "complete":
                check(False, what + " gives a complete page, not " + kind + " " + cause)
                continue
            least = before[(text, exact)][2]
            most = after[(text, exact)][2]
            if least is None or most is None:
                check(False, what + ": the searches alone gave no complete page")
                continue
            check(least <= listed <= most,
                  what + " lists %d documents, between %d and %d" %
                  (len(listed), len(least), len(most)))

        # The searches alone, and what they list.
        for (text, exact), (kind, cause, listed) in sorted(after.items()):
            expected_kind = "problem" if text == "" else "complete"
            check(kind == expected_kind,
                  "search %r exact=%s alone: %s %s" % (text, exact, kind, cause))
        rare = {http + document_name(i) for i in RARE_DOCUMENTS}
        check(after[(RARE, False)][2] == rare, "the rare word lists its three documents")
        check(before[(RARE, False)][2] == {http + document_name(RARE_DOCUMENTS[0])},
              "before the second run the rare word lists its first document")
        both = {http + document_name(i) for i in range(DOCUMENTS) if i % 3 == 0}
        check(after[("+%s +%s" % (COMMON, PAIRED), True)][2] == both,
              "the must-words list the documents that hold both")
        everything = {http + document_name(i) for i in range(DOCUMENTS)}
        check(after[(COMMON, True)][2] == everything, "the common word lists every document")

        # The index after the run, against the pairs of the files.
        connection = read_only(database_file)
        try:
            rows = connection.execute('SELECT bestand, woord FROM "index"').fetchall()
            documents = connection.execute('SELECT bestand, grootte FROM "inhoud"').fetchall()
        finally:
            connection.close()
        prefix = site + "/"
        got = {}
        for bestand, woord in rows:
            got.setdefault(bestand[len(prefix):] if bestand.startswith(prefix) else bestand,
                           []).append(woord)
        duplicates = sum(len(w) - len(set(w)) for w in got.values())
        check(duplicates == 0, "no pair is stored twice (%d are)" % duplicates)
        got_pairs = {(d, w) for d, words in got.items() for w in words}
        want_pairs = {(d, w) for d, words in expected.items() for w in words}
        missing = sorted(want_pairs - got_pairs)
        extra = sorted(got_pairs - want_pairs)
        check(not missing and not extra,
              "index holds the %d pairs of the site (missing %d, e.g. %r; extra %d, e.g. %r)" %
              (len(want_pairs), len(missing), missing[:3], len(extra), extra[:3]))
        sizes = {os.path.join(site, name): str(os.path.getsize(os.path.join(site, name)))
                 for name in expected}
        check(dict((b, str(g)) for b, g in documents) == sizes,
              "inhoud holds every document with its size (%d rows)" % len(documents))
    finally:
        if writer is not None and writer.poll() is None:
            writer.kill()
            writer.communicate()
        stop_lighttpd(lighttpd)
        if FAILURES:
            print_error_log(work, last=5000)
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
