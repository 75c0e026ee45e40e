#!/usr/bin/python3
"""The web search under load on the two stores, while an unattended Quorvel
run writes new documents: one lighttpd on the SQLite file, against two
lighttpd processes on the PostgreSQL server store, one whose CGIQuorvel
reads the primary and one the streaming hot standby, the clients spread over
both. Requests per second and latency of each, and the standby's distance
behind the primary during the run.

Usage: pg_web_load.py --cgi BIN --quorvel BIN --index FILE --site DIR --work DIR
                      --pairs FILE --load-index BIN --pg-cluster BIN
                      [--clients N] [--seconds S] [--warmup S] [--set NAME=VALUE]...

--index, --site: as bench/web_load.py (the prepared SQLite index of
SITE/base, whose documents the writing run finds unchanged; SITE/incoming it
adds). The server store is filled with the same rows from --pairs (cut_floor
--pairs of SITE/base) by --load-index (web_load_index). The cluster is
--pg-cluster's own (bench/pg_cluster.cpp, fsync on), stopped and removed at
the end. --set: server settings of the web searches' database (ALTER
DATABASE ... SET, replayed by the standby too). Traffic goes only to the servers this starts on 127.0.0.1 and on
Unix sockets. bench/web_load.sh --server prepares everything and calls this.
"""

import argparse
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from e2e_common import quorvel_environment  # noqa: E402
from e2e_web_load import document_count  # noqa: E402
from web_load import Clients, percentile, report, search_mix  # noqa: E402
from web_server import (quorvel_options, start_lighttpd, stop_lighttpd, stop_process,  # noqa: E402
                        web_work, write_registry)


def load_average():
    return "/".join("%.1f" % v for v in os.getloadavg())


class Cluster:
    """pg_cluster with a standby, kept while this object lives."""

    def __init__(self, program, log):
        self.process = subprocess.Popen([program, "--standby"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=open(log, "a"), text=True)
        self.address = {}
        for line in self.process.stdout:
            line = line.strip()
            if line == "ready":
                return
            name, _, value = line.partition("=")
            self.address[name] = value
        raise RuntimeError("the cluster did not start (see %s)" % log)

    def value(self, which, sql):
        """The first field of the select `sql` as the superuser on `which`
        ("admin": the primary, "admin_standby")."""
        run = subprocess.run(["psql", self.address[which], "-qXtA", "-c", sql],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        if run.returncode != 0:
            raise RuntimeError("psql %s: %s" % (sql, run.stderr))
        return run.stdout.strip()

    def documents(self):
        try:
            return int(self.value("admin", "SELECT count(*) FROM inhoud"))
        except (RuntimeError, ValueError):
            return -1

    def wait_for_replay(self):
        written = self.value("admin", "SELECT pg_current_wal_lsn()")
        deadline = time.time() + 300
        while time.time() < deadline:
            if self.value("admin_standby", "SELECT pg_last_wal_replay_lsn() >= '%s'::pg_lsn" % written) == "t":
                return
            time.sleep(0.2)
        raise RuntimeError("the standby did not replay up to %s" % written)

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)


class LagSampler:
    """Samples the standby's distance behind the primary every 0.2 s: the
    WAL bytes the primary wrote that the standby has not replayed
    (pg_stat_replication), and replay_lag."""

    def __init__(self, cluster):
        self.cluster = cluster
        self.bytes = []
        self.lag_ms = []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping.wait(0.2):
            try:
                row = self.cluster.value(
                    "admin", "SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), replay_lsn) || ',' || "
                    "coalesce(extract(epoch FROM replay_lag) * 1000, 0) FROM pg_stat_replication")
                distance, lag = row.split(",")
                self.bytes.append(float(distance))
                self.lag_ms.append(float(lag))
            except (RuntimeError, ValueError, subprocess.TimeoutExpired):
                continue

    def stop(self):
        self.stopping.set()
        self.thread.join(10)
        if not self.bytes:
            return "no samples"
        ordered = sorted(self.bytes)
        return ("%d samples: mean %.0f kB, p99 %.0f kB, max %.0f kB behind; replay_lag max %.0f ms" %
                (len(ordered), sum(ordered) / len(ordered) / 1024, percentile(ordered, 0.99) / 1024,
                 ordered[-1] / 1024, max(self.lag_ms)))


def while_writing(title, clients, quorvel, registry, work, count, args):
    """Starts the writing run, waits until it writes, runs the clients and
    reports; returns (report ok, requests/s, p99 s, documents written)."""
    before = count()
    writer = subprocess.Popen([quorvel], env=quorvel_environment(registry, work), cwd=work,
                              stdout=open(os.path.join(work, "quorvel.out"), "w"), stderr=subprocess.STDOUT)
    try:
        deadline = time.time() + 180
        while time.time() < deadline and writer.poll() is None and count() <= before:
            time.sleep(0.1)
        if count() <= before:
            print("the writing run did not start writing (%s)" % os.path.join(work, "quorvel.out"))
            return False, 0, 0, 0
        written_from = count()
        samples = clients.measure(args.seconds, args.warmup)
        written = count() - written_from
        still = writer.poll() is None
    finally:
        stop_process(writer, timeout=30)
    ok = report(title, samples, args.seconds, clients.mix)
    print("   the run wrote %d documents meanwhile and was %s at the end; load average %s" %
          (written, "still writing" if still else "done", load_average()))
    latencies = sorted(s[3] for s in samples)
    return ok, len(samples) / args.seconds, percentile(latencies, 0.99), written


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cgi", "--quorvel", "--index", "--site", "--work", "--pairs", "--load-index",
                 "--pg-cluster"):
        parser.add_argument(name, required=True)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--warmup", type=float, default=5)
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    site = os.path.abspath(args.site)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    http = "http://own.example/"

    # One web server on the SQLite file.
    file_work = os.path.join(work, "sqlite")
    os.makedirs(file_work)
    folders = web_work(file_work, args.cgi)
    database_file = os.path.join(folders.database, "Quorvel.mdb")
    shutil.copy2(args.index, database_file)
    write_registry(folders.registry, quorvel_options(site, folders.database, http, table="0"))
    mix = search_mix(database_file)
    print("searches: " + "; ".join("%s %r%s" % (label, text, " exact" if exact else "")
                                   for label, text, exact in mix))
    results = {}
    ok = True
    lighttpd, port = start_lighttpd(file_work, folders.www, folders.cgi_bin, folders.registry)
    try:
        clients = Clients("http://127.0.0.1:%d/cgi-bin/CGIQuorvel/SEARCH" % port, mix, args.clients)
        row = while_writing("SQLite, one web server, while Quorvel writes, %d clients" % args.clients,
                            clients, args.quorvel, folders.registry, file_work,
                            lambda: document_count(database_file), args)
        ok = row[0] and ok
        results["sqlite"] = row + (load_average(),)
    finally:
        stop_lighttpd(lighttpd)

    # Two web servers on the server store: the primary and the standby.
    cluster = Cluster(args.pg_cluster, os.path.join(work, "pg_cluster.log"))
    servers = []
    try:
        started = time.time()
        subprocess.run([args.load_index, args.pairs, cluster.address["indexer"], os.path.join(site, "base")],
                       check=True, stdout=subprocess.DEVNULL)
        for setting in args.set:
            name, _, value = setting.partition("=")
            if not name.replace("_", "").replace(".", "").isalnum() or "'" in value:
                raise SystemExit("not a setting: %r" % setting)
            cluster.value("admin", "ALTER DATABASE quorvel SET %s = '%s'" % (name, value))
        cluster.wait_for_replay()
        print("\nserver store filled and replayed by the standby in %.0f s: %s pairs, %d documents%s" %
              (time.time() - started, cluster.value("admin", 'SELECT count(*) FROM "index"'), cluster.documents(),
               "; settings " + ", ".join(args.set) if args.set else ""))
        addresses = []
        for name, address in (("primary", cluster.address["web"]), ("standby", cluster.address["web_standby"])):
            server_work = os.path.join(work, name)
            os.makedirs(server_work)
            server = web_work(server_work, args.cgi)
            options = quorvel_options(site, server.database, http, table="0")
            options["database"] = address
            write_registry(server.registry, options)
            process, server_port = start_lighttpd(server_work, server.www, server.cgi_bin, server.registry)
            servers.append(process)
            addresses.append("http://127.0.0.1:%d/cgi-bin/CGIQuorvel/SEARCH" % server_port)
        writer_work = os.path.join(work, "writer")
        os.makedirs(writer_work)
        writer_registry = os.path.join(writer_work, "registry")
        options = quorvel_options(site, writer_work, http, table="0")
        options["database"] = cluster.address["indexer"]
        write_registry(writer_registry, options)
        clients = Clients(addresses, mix, args.clients)
        sampler = LagSampler(cluster)
        row = while_writing("server store, two web servers (primary and standby), while Quorvel writes the "
                            "primary, %d clients" % args.clients, clients, args.quorvel, writer_registry,
                            writer_work, cluster.documents, args)
        lag = sampler.stop()
        ok = row[0] and ok
        results["server"] = row + (load_average(),)
        print("   the standby's distance behind the primary meanwhile: " + lag)
    finally:
        for process in servers:
            stop_lighttpd(process)
        cluster.stop()

    print()
    print("%-48s %10s %8s %10s %s" % ("while Quorvel writes", "requests/s", "p99 ms", "documents", "load 1/5/15"))
    for name, label in (("sqlite", "SQLite, one web server"), ("server", "server store, primary + standby")):
        if name in results:
            _, rate, p99, written, load = results[name]
            print("%-48s %10.1f %8.0f %10d %s" % (label, rate, 1000 * p99, written, load))
    if "sqlite" in results and "server" in results:
        rate_ratio = results["server"][1] / results["sqlite"][1] if results["sqlite"][1] else float("nan")
        p99 = 1000 * results["server"][2]
        print("aims: requests/s above SQLite's: %.2f x, %s; p99 <= 200 ms: %.0f ms, %s" %
              (rate_ratio, "met" if rate_ratio > 1 else "MISSED", p99, "met" if p99 <= 200 else "MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
