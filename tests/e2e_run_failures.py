#!/usr/bin/python3
"""Runs that cannot write their index, as a site's administrator meets them:
the built Quorvel run unattended (no display, no XDG_RUNTIME_DIR, as cron
starts it) under an unprivileged account of its own.

Usage: e2e_run_failures.py --quorvel BIN

Checks:
- a trial run as root leaves the index and its log files to root (mode 644);
  the site account's next run ends with exit status 1, one line on standard
  error that names the file, its owner and mode and the chown to run, and a
  "Run failed" line in its log, and stores nothing; the same when only the
  -wal file is root's;
- after the chown the message gives, the run ends with 0, stores the new
  document, logs its timing line and leaves standard error empty;
- a read-only file system, a full disk (a small tmpfs) and a lock another
  sqlite3 shell holds past the busy wait each end the run with 1 and one line
  that says so;
- --help and --version print their text, end with 0 and write nothing;
- an installed program (below /usr, in a mount namespace of its own) with an
  empty options store refuses its own folder as the database folder and
  writes nothing there.

Needs root (to make the account, hand files to root and mount); otherwise it
is skipped with exit code 77. The parts that mount say so and are passed over
where the machine allows no mount.
"""

import argparse
import os
import pwd
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

from e2e_common import check, checks_result
from e2e_readonly_web import OWNER, ensure_owner
from web_server import quorvel_options, write_registry

SKIP = 77
RUN_TIMEOUT = 120


class Site:
    """A work folder: the site's documents, its index, its options store, the
    program in a folder of root's (so an account's log goes into its own
    home), and a home for root's trial run and one for the site account."""

    def __init__(self, work, quorvel, owner):
        self.work = work
        self.owner = owner
        self.site = os.path.join(work, "site")
        self.index = os.path.join(work, "index")
        self.registry = os.path.join(work, "registry")
        self.home = os.path.join(work, "home")
        self.root_home = os.path.join(work, "root-home")
        bin_folder = os.path.join(work, "bin")
        for folder in (self.site, self.index, self.registry, self.home, self.root_home,
                       bin_folder):
            os.makedirs(folder)
        self.quorvel = os.path.join(bin_folder, "Quorvel")
        shutil.copy2(quorvel, self.quorvel)
        write_registry(self.registry, quorvel_options(self.site, self.index,
                                                      "http://own.example/", table="0"))
        self.write("index.htm", "<p>Welcome gardeners</p>\n")
        self.write("notes.txt", "Compost and mulch\n")
        for folder in (self.site, self.index, self.registry, self.home):
            chown_tree(folder, owner)

    @property
    def database(self):
        return os.path.join(self.index, "Quorvel.mdb")

    @property
    def log(self):
        return os.path.join(self.home, ".local", "state", "quorvel", "Quorvel.LOG")

    def write(self, name, text):
        path = os.path.join(self.site, name)
        with open(path, "w") as f:
            f.write(text)
        if hasattr(self, "owner"):
            os.chown(path, self.owner.pw_uid, self.owner.pw_gid)
        return path

    def environment(self, home):
        # What cron gives a job: no display, no XDG_RUNTIME_DIR.
        return {"PATH": "/usr/bin:/bin", "HOME": home, "QUORVEL_REGISTRY": self.registry}

    def run(self, as_root=False, args=(), program=None):
        """Runs the program unattended; returns (exit status, stdout, stderr)."""
        kwargs = {}
        if not as_root:
            kwargs = dict(user=self.owner.pw_uid, group=self.owner.pw_gid, extra_groups=[],
                          umask=0o022)
        home = self.root_home if as_root else self.home
        result = subprocess.run([program or self.quorvel, *args], env=self.environment(home),
                                cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=RUN_TIMEOUT, **kwargs)
        print("exit status %d; stdout %r; stderr %r" %
              (result.returncode, result.stdout[:300], result.stderr))
        return result.returncode, result.stdout, result.stderr

    def documents(self):
        connection = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True)
        try:
            return {row[0] for row in connection.execute("SELECT bestand FROM inhoud")}
        finally:
            connection.close()

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, newline="") as f:
            return [line for line in f.read().split("\r\n") if line]


def chown_tree(folder, owner):
    os.chown(folder, owner.pw_uid, owner.pw_gid)
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            os.chown(os.path.join(root, name), owner.pw_uid, owner.pw_gid)


def index_state(folder):
    """Size, time, owner and mode of the index's files. The -shm file is
    left out: it is the engine's shared memory, which every reader writes."""
    state = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith("-shm"):
            continue
        info = os.stat(os.path.join(folder, name))
        state[name] = (info.st_size, info.st_mtime_ns, info.st_uid, info.st_mode)
    return state


def check_failed_run(site, result, what, *parts):
    """The run ended with 1 and one line on standard error holding `parts`,
    and the log's last line says the run failed, with the same reason."""
    status, _, stderr = result
    lines = stderr.splitlines()
    check(status == 1, "%s: exit status 1 (got %d)" % (what, status))
    check(len(lines) == 1, "%s: one line on standard error (got %d)" % (what, len(lines)))
    for part in parts:
        check(part in stderr, "%s: standard error names %r" % (what, part))
    log = site.log_lines()
    check(bool(log) and "\tRun failed... Started at " in log[-1] and
          bool(lines) and log[-1].endswith(lines[0]),
          "%s: the log's last line says the run failed and why (%r)" %
          (what, log[-1] if log else None))


def check_good_run(site, what, new_document=None):
    before = len(site.log_lines())
    status, _, stderr = site.run()
    check(status == 0, "%s: exit status 0 (got %d)" % (what, status))
    check(stderr == "", "%s: nothing on standard error (got %r)" % (what, stderr))
    log = site.log_lines()
    check(len(log) == before + 1 and "\tTime slipped away... Started at " in log[-1],
          "%s: the log gets the timing line" % what)
    if new_document:
        check(new_document in site.documents(), "%s: the new document is stored" % what)


def mount(*args):
    result = subprocess.run(["mount", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print("mount %s: %s" % (" ".join(args), result.stdout.strip()))
    return result.returncode == 0


def umount(folder):
    subprocess.run(["umount", "-l", folder], check=False)


def run_owned_by_root(site):
    status, _, stderr = site.run(as_root=True)
    check(status == 0, "the trial run as root ends with 0 (got %d)" % status)
    check(all(os.stat(site.database + suffix).st_uid == 0 for suffix in ("", "-wal", "-shm")),
          "the trial run left the index and its log files to root")
    new = site.write("new.htm", "Fresh tomatoes\n")
    for what, suffixes in (("index owned by root", ("", "-wal", "-shm")),
                           ("log file owned by root", ("-wal",))):
        for suffix in ("", "-wal", "-shm"):
            uid = 0 if suffix in suffixes else site.owner.pw_uid
            os.chown(site.database + suffix, uid, 0 if uid == 0 else site.owner.pw_gid)
        before = index_state(site.index)
        culprit = site.database + suffixes[0]  # the first the program looks at
        check_failed_run(site, site.run(), what, culprit, "belongs to root (mode 644)",
                         "chown -R %s: %s" % (OWNER, site.index))
        after = index_state(site.index)
        check(after == before, "%s: the index files are as they were %s" %
              (what, {k: (before.get(k), after.get(k)) for k in set(before) | set(after)
                      if before.get(k) != after.get(k)}))
        check(new not in site.documents(), "%s: nothing was stored" % what)
    # What the message says to do.
    subprocess.run(["chown", "-R", OWNER + ":", site.index], check=True)
    check_good_run(site, "after the chown", new)


def run_read_only_file_system(site):
    if not (mount("--bind", site.index, site.index) and
            mount("-o", "remount,bind,ro", site.index)):
        umount(site.index)
        print("passed over: no read-only mount here")
        return
    try:
        site.write("read-only.htm", "Dry beans\n")
        check_failed_run(site, site.run(), "read-only file system", site.index,
                         "read-only file system")
    finally:
        umount(site.index)
    check_good_run(site, "after the read-only mount", os.path.join(site.site, "read-only.htm"))


def run_full_disk(site):
    saved = tempfile.mkdtemp(prefix="quorvel-index-", dir=site.work)
    for name in os.listdir(site.index):
        shutil.copy2(os.path.join(site.index, name), saved)
    if not mount("-t", "tmpfs", "-o", "size=1m", "tmpfs", site.index):
        print("passed over: no tmpfs here")
        return
    try:
        for name in os.listdir(saved):
            shutil.copy2(os.path.join(saved, name), site.index)
        chown_tree(site.index, site.owner)
        # A document of more words than the disk has room for.
        words = ["%c%c%c%c%c%c" % tuple(chr(97 + (i // 26 ** k) % 26) for k in range(6))
                 for i in range(60000)]
        site.write("big.htm", " ".join(words) + "\n")
        check_failed_run(site, site.run(), "full disk", "the disk that holds %s is full" %
                         site.index)
    finally:
        umount(site.index)
        os.remove(os.path.join(site.site, "big.htm"))
    check_good_run(site, "after the full disk")


def wait_for_lock(database, seconds=10):
    """True once another connection holds the write lock of `database`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        connection = sqlite3.connect(database, timeout=0, isolation_level=None)
        try:
            connection.execute("BEGIN IMMEDIATE")
            connection.execute("ROLLBACK")
        except sqlite3.OperationalError as error:
            if "locked" in str(error):
                return True
        finally:
            connection.close()
        time.sleep(0.1)
    return False


def run_locked(site):
    """Another sqlite3 shell holds the write lock past the busy wait."""
    shell = subprocess.Popen(["sqlite3", site.database], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, text=True, user=site.owner.pw_uid,
                             group=site.owner.pw_gid, extra_groups=[])
    try:
        # The probe below takes the lock for a moment itself: the shell waits
        # for it instead of failing at once.
        shell.stdin.write(".timeout 10000\nBEGIN IMMEDIATE;\n")
        shell.stdin.flush()
        check(wait_for_lock(site.database), "the sqlite3 shell holds the write lock")
        site.write("locked.htm", "Sweet peppers\n")
        started = time.monotonic()
        result = site.run()
        print("the locked run took %.0f s" % (time.monotonic() - started))
        check_failed_run(site, result, "index locked by a sqlite3 shell", site.database,
                         "locked for more than 30 seconds")
    finally:
        shell.stdin.close()
        shell.wait(timeout=30)
    check_good_run(site, "after the lock", os.path.join(site.site, "locked.htm"))


def run_command_line(site):
    for args, start in ((["--help"], "Usage: Quorvel "), (["--version"], "Quorvel ")):
        folder = tempfile.mkdtemp(prefix="quorvel-cli-", dir=site.work)
        program = os.path.join(folder, "Quorvel")
        shutil.copy2(site.quorvel, program)
        empty_store = os.path.join(folder, "registry")
        os.makedirs(empty_store)
        result = subprocess.run([program, *args], env={"PATH": "/usr/bin:/bin", "HOME": folder,
                                                       "QUORVEL_REGISTRY": empty_store},
                                cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=30)
        check(result.returncode == 0 and result.stdout.startswith(start) and
              result.stderr == "", "%s prints %r and ends with 0 (%d, %r)" %
              (args[0], start, result.returncode, result.stderr))
        check(sorted(os.listdir(folder)) == ["Quorvel", "registry"] and
              not os.listdir(empty_store), "%s writes nothing" % args[0])


def run_installed(site):
    """The program below /usr with an empty options store, whose database
    folder is then the program's own: refused, nothing written. /usr/local/bin
    is covered by a folder of the test's in a mount namespace of its own, so
    nothing outside the test's folder is touched."""
    folder = tempfile.mkdtemp(prefix="quorvel-usr-", dir=site.work)
    shutil.copy2(site.quorvel, folder)
    empty_store = os.path.join(folder, "registry")
    home = os.path.join(site.work, "installed-home")
    os.makedirs(home)
    namespace = ["unshare", "--mount", "--propagation", "private", "sh", "-c"]
    probe = subprocess.run(namespace + ['mount --bind "$1" /usr/local/bin', "sh", folder],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        print("passed over: no mount namespace here: %s" % probe.stdout.strip())
        return
    script = 'mount --bind "$1" /usr/local/bin && exec /usr/local/bin/Quorvel'
    result = subprocess.run(namespace + [script, "sh", folder],
                            env={"PATH": "/usr/bin:/bin", "HOME": home,
                                 "QUORVEL_REGISTRY": empty_store},
                            cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=RUN_TIMEOUT)
    print("exit status %d; stderr %r" % (result.returncode, result.stderr))
    check(result.returncode == 1, "the installed program's folder: exit status 1")
    check("The database folder /usr/local/bin/ is the folder of the installed program" in
          result.stderr, "the installed program's folder is named")
    check(sorted(os.listdir(folder)) == ["Quorvel"],
          "nothing was written into the installed program's folder %s" % os.listdir(folder))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvel", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: needs root")
        return SKIP
    owner = ensure_owner()
    if owner is None:
        print("skipped: no account for the site")
        return SKIP
    work = tempfile.mkdtemp(prefix="quorvel-failures-")
    try:
        os.chmod(work, 0o755)
        site = Site(work, args.quorvel, owner)
        run_command_line(site)
        run_installed(site)
        run_owned_by_root(site)
        run_read_only_file_system(site)
        run_full_disk(site)
        run_locked(site)
    finally:
        if os.path.ismount(os.path.join(work, "index")):
            umount(os.path.join(work, "index"))
        shutil.rmtree(work, ignore_errors=True)
    return checks_result()


if __name__ == "__main__":
    sys.exit(main())
