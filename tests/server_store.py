"""A PostgreSQL cluster of the test's own for the web tests, started by the
test_cluster program (tests/pg/test_cluster_main.cpp): initdb and pg_ctl in
a temporary folder, as `nobody` when the test runs as root, with a streaming
hot standby and pgbouncer before the primary. A test that cannot start it
fails; the cluster stops and its folders go when the program's input
closes (stop_cluster, or the test's own end)."""

import subprocess


class Cluster:
    """The running test_cluster program and the addresses it printed, by
    name ("quorvel.indexer", "quorvel.web", "quorvel.standby",
    "quorvel.pooler", "quorvel.hosts")."""

    def __init__(self, process, addresses):
        self.process = process
        self.addresses = addresses

    def sync(self):
        """Waits until the standby has replayed everything the primary wrote."""
        self.process.stdin.write("sync\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline().strip()
        if line != "synced":
            raise RuntimeError("the standby did not catch up: " + line)


def start_cluster(program, databases, timeout=180):
    """Starts `program` (the built test_cluster) with the databases of the
    list `databases`, a standby and a pooler; raises with the program's
    reason when it fails."""
    process = subprocess.Popen([program, "--standby", "--pooler"] + list(databases),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    addresses = {}
    while True:
        line = process.stdout.readline()
        if not line:
            process.wait(timeout=timeout)
            raise RuntimeError("test_cluster ended before it was ready (%d)" % process.returncode)
        line = line.rstrip("\n")
        if line == "ready":
            return Cluster(process, addresses)
        if line.startswith("failed: "):
            process.stdin.close()
            process.wait(timeout=timeout)
            raise RuntimeError("test_cluster " + line)
        name, _, address = line.partition("=")
        addresses[name] = address


def stop_cluster(cluster, timeout=120):
    """Closes the program's input, which stops the cluster, and waits for it."""
    if cluster is None:
        return
    cluster.process.stdin.close()
    try:
        cluster.process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        cluster.process.kill()
        cluster.process.wait()
