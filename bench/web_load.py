#!/usr/bin/python3
"""Requests per second and latency of POST searches through lighttpd and
CGIQuorvel on a large index, first with the index at rest, then while an
unattended Quorvel run writes new documents into it.

Usage: web_load.py --cgi BIN --quorvel BIN --index FILE --site DIR --work DIR
                   [--clients N] [--seconds S] [--warmup S]

--index is a prepared index of the site (kept as it is: each measurement
works on a copy); --site is the folder whose documents the index holds, with
documents the index lacks in it, which the writing run reads. Everything else
goes below --work. bench/web_load.sh prepares all of it and calls this.

The clients send the mix below in turn, each as a browser posts the form;
every answer is classified as the load test does (complete page, problem
page, error response, or a fault) and the faults are counted, not hidden.
Traffic goes only to the lighttpd this starts on 127.0.0.1.
"""

import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from e2e_common import quorvel_environment  # noqa: E402
from e2e_web_load import classify, document_count, post_search  # noqa: E402
from web_server import (quorvel_options, start_lighttpd, stop_lighttpd, stop_process,  # noqa: E402
                        web_work, write_registry)


def search_mix(index_file):
    """The searches, with words chosen from the index's own vocabulary: the
    most used word, the next one, and a word in only a few documents."""
    connection = sqlite3.connect("file:%s?mode=ro" % index_file, uri=True)
    try:
        # The words with their counts: table words, or vocabulary in a file of
        # the older layout.
        tables = {name for (name,) in connection.execute(
            "SELECT name FROM sqlite_schema WHERE type = 'table'")}
        words = "words" if "words" in tables else "vocabulary"
        ranked = [w for (w,) in connection.execute(
            "SELECT woord FROM %s WHERE length(woord) >= 4 ORDER BY uses DESC LIMIT 2" % words)]
        rare = connection.execute(
            "SELECT woord FROM %s WHERE uses BETWEEN 2 AND 4 AND length(woord) >= 6 "
            "ORDER BY woord LIMIT 1" % words).fetchone()[0]
    finally:
        connection.close()
    common, second = ranked
    return [
        ("common word", common, False),
        ("common word, exact", common, True),
        ("rare word", rare, False),
        ("+a +b", "+%s +%s" % (common, second), False),
        ("+a +b, exact", "+%s +%s" % (common, second), True),
        ("a -b", "%s -%s" % (common, second), False),
        ("a -b, exact", "%s -%s" % (common, second), True),
        ("+rare, exact", "+" + rare, True),
        ("one letter", "e", False),
        ("empty text", "", False),
    ]


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    rank = min(len(sorted_values) - 1, max(0, int(round(fraction * len(sorted_values) + 0.5)) - 1))
    return sorted_values[rank]


class Clients:
    """`address` is one web server's search address, or a list of several:
    the clients are then spread over them in turn, as a load balancer
    spreads visitors."""

    def __init__(self, address, mix, clients):
        self.addresses = address if isinstance(address, list) else [address]
        self.mix = mix
        self.clients = clients
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        self.lock = threading.Lock()
        self.next = 0

    def measure(self, seconds, warmup):
        """Runs the clients for warmup + seconds; returns the samples of the
        last `seconds`: (kind of search, outcome, latency s, start time)."""
        samples = []
        begin = time.time()
        measured_from = begin + warmup
        end = measured_from + seconds

        def client(address):
            while time.time() < end:
                with self.lock:
                    label, text, exact = self.mix[self.next % len(self.mix)]
                    self.next += 1
                sent = time.time()
                status, body, error = post_search(self.opener, address, text, exact)
                took = time.time() - sent
                outcome, cause = classify(status, body, error)
                if sent >= measured_from and sent + took <= end:
                    with self.lock:
                        samples.append((label, outcome, cause, took))

        threads = [threading.Thread(target=client, args=(self.addresses[n % len(self.addresses)],),
                                    daemon=True) for n in range(self.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(warmup + seconds + 120)
        return samples


def report(title, samples, seconds, mix):
    print()
    print("== %s: %d searches in %.0f s, %.1f requests/s (load average %.1f, %d processors)" %
          (title, len(samples), seconds, len(samples) / seconds, os.getloadavg()[0],
           os.cpu_count()))
    latencies = sorted(s[3] for s in samples)
    print("   all searches: median %.0f ms, p99 %.0f ms" %
          (1000 * percentile(latencies, 0.5), 1000 * percentile(latencies, 0.99)))
    print("   %-20s %6s %10s %10s  %s" % ("search", "count", "median ms", "p99 ms", "outcomes"))
    for label, text, exact in mix:
        mine = [s for s in samples if s[0] == label]
        times = sorted(s[3] for s in mine)
        outcomes = {}
        for s in mine:
            outcomes[s[1]] = outcomes.get(s[1], 0) + 1
        print("   %-20s %6d %10.0f %10.0f  %s" % (
            label, len(mine), 1000 * percentile(times, 0.5), 1000 * percentile(times, 0.99),
            ", ".join("%s %d" % kv for kv in sorted(outcomes.items()))))
    faults = {}
    for s in samples:
        if s[1] not in ("complete", "problem", "error"):
            faults[(s[1], s[2][:200])] = faults.get((s[1], s[2][:200]), 0) + 1
        elif s[1] != "complete" and s[0] != "empty text":
            faults[(s[1], s[2][:200])] = faults.get((s[1], s[2][:200]), 0) + 1
    for (outcome, cause), count in sorted(faults.items()):
        print("   FAULT %d x %s: %s" % (count, outcome, cause))
    return not faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--index", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--warmup", type=float, default=5)
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    site = os.path.abspath(args.site)
    shutil.rmtree(work, ignore_errors=True)
    folders = web_work(work, args.cgi)
    www, database, registry, cgi_bin = (folders.www, folders.database, folders.registry,
                                        folders.cgi_bin)
    database_file = os.path.join(database, "Quorvel.mdb")
    shutil.copy2(args.index, database_file)
    write_registry(registry, quorvel_options(site, database, "http://own.example/", table="0"))
    mix = search_mix(database_file)
    print("searches: " + "; ".join("%s %r%s" % (label, text, " exact" if exact else "")
                                   for label, text, exact in mix))
    pairs = sqlite3.connect("file:%s?mode=ro" % database_file, uri=True).execute(
        'SELECT count(*) FROM "index"').fetchone()[0]
    documents_before = document_count(database_file)
    print("index: %d pairs, %d documents" % (pairs, documents_before))

    lighttpd, port = start_lighttpd(work, www, cgi_bin, registry)
    writer = None
    ok = True
    try:
        clients = Clients("http://127.0.0.1:%d/cgi-bin/CGIQuorvel/SEARCH" % port, mix,
                          args.clients)
        samples = clients.measure(args.seconds, args.warmup)
        ok = report("index at rest, %d clients" % args.clients, samples, args.seconds, mix) and ok

        writer = subprocess.Popen([args.quorvel], env=quorvel_environment(registry, work),
                                  cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while time.time() < deadline and writer.poll() is None \
                and document_count(database_file) <= documents_before:
            time.sleep(0.05)
        if writer.poll() is not None or document_count(database_file) <= documents_before:
            print("the writing run did not start writing")
            return 1
        written_from = document_count(database_file)
        largest_log = [0]
        sampling = threading.Event()

        def sample_log():
            while not sampling.wait(0.2):
                try:
                    size = os.path.getsize(database_file + "-wal")
                except OSError:
                    continue
                largest_log[0] = max(largest_log[0], size)

        sampler = threading.Thread(target=sample_log, daemon=True)
        sampler.start()
        samples = clients.measure(args.seconds, args.warmup)
        sampling.set()
        sampler.join(5)
        written_to = document_count(database_file)
        still_writing = writer.poll() is None
        ok = report("while Quorvel writes, %d clients" % args.clients, samples, args.seconds,
                    mix) and ok
        print("   the run wrote %d documents meanwhile and was %s at the end" %
              (written_to - written_from, "still writing" if still_writing else "done"))
        print("   the write-ahead log reached %.0f MB (database %.0f MB)" %
              (largest_log[0] / 1e6, os.path.getsize(database_file) / 1e6))
    finally:
        if writer is not None and writer.poll() is None:
            stop_process(writer, timeout=30)
        stop_lighttpd(lighttpd)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
