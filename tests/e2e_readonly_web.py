#!/usr/bin/python3
"""The web search as a real web server runs it: lighttpd drops to an
unprivileged account (www-data), and CGIQuorvel reads an index, a registry
store and a site that belong to another account, which the web server's
account may only read.

Usage: e2e_readonly_web.py --cgi BIN --quorvel BIN

The index owner is a system account of its own (made here when it is
missing); its Quorvel runs use the default umask 022, so the files are what
an administrator's runs leave. Checks:
- the permissions Quorvel gives what it makes: folders 755, files 644;
- at rest (no Quorvel running, so nothing but the files on disk): the form,
  a plain search and an "a -b" search give complete pages with the right
  documents, and the searches change nothing in the index folder;
- while a second run adds more of the site: every search gives a complete
  page, what it lists never shrinks, and lies between the two parts;
- after the sqlite3 shell opened and closed the index (which removes its
  log files, and the web server's account may not make them again): the
  searches give complete pages with the right documents and make nothing;
- while a third run starts on that file and adds the rest of the site: the
  same as during the second run.

Needs root (to make the accounts and start lighttpd); otherwise it is
skipped with exit code 77.
"""

import argparse
import grp
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from e2e_common import check, checks_result
from e2e_web_load import (COMMON, PAIRED, classify, document_count,
                          listed_documents, post_search, write_site)
from web_server import (ERROR_LOG, print_error_log, quorvel_options, start_lighttpd,
                        stop_lighttpd, write_registry)

SKIP = 77
OWNER = "quorvel-site"     # the administrator's account that owns the index
WEB_ACCOUNTS = ("www-data", "nobody")
FIRST_PART = 300
SECOND_PART = 1000
DOCUMENTS = 2000
RUN_TIMEOUT = 180


def ensure_owner():
    """The index owner's account, made as a system account when missing."""
    try:
        return pwd.getpwnam(OWNER)
    except KeyError:
        pass
    useradd = shutil.which("useradd") or "/usr/sbin/useradd"
    made = subprocess.run([useradd, "--system", "--no-create-home", "--user-group",
                           "--shell", "/usr/sbin/nologin", OWNER],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        return pwd.getpwnam(OWNER)
    except KeyError:
        print(made.stdout)
        return None


def web_account():
    for name in WEB_ACCOUNTS:
        try:
            return pwd.getpwnam(name)
        except KeyError:
            continue
    return None


def as_owner(owner, work):
    """subprocess arguments that run a program as the owner, umask 022."""
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": os.path.join(work, "home"),
        "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
        "QT_QPA_PLATFORM": "offscreen",
        "QUORVEL_REGISTRY": os.path.join(work, "registry"),
    }
    return dict(user=owner.pw_uid, group=owner.pw_gid, extra_groups=[], umask=0o022,
                env=env, cwd=env["HOME"])


def quorvel_run(quorvel, owner, work):
    return subprocess.Popen([quorvel], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, **as_owner(owner, work))


def finish(process, what):
    try:
        output, _ = process.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        output, _ = process.communicate()
    print(output)
    check(process.returncode == 0, "%s ended with %s" % (what, process.returncode))


def unpaired(last):
    """The documents below `last` without the paired word."""
    return sum(1 for i in range(last) if i % 3 != 0)


def mode_of(path):
    return "%o" % (os.stat(path).st_mode & 0o777)


def folder_state(folder):
    """Name, size and modification time of every entry: what a reader must
    leave as it found it."""
    state = {}
    for name in sorted(os.listdir(folder)):
        info = os.stat(os.path.join(folder, name))
        state[name] = (info.st_size, info.st_mtime_ns, info.st_mode, info.st_uid)
    return state


def add_to_site(site, first, last, owner, registry, index, http):
    """Documents first..last-1 go into the site, and the next run adds them
    to the index (`table` 0)."""
    write_site(site, first, last)
    for root, dirs, files in os.walk(site):
        for name in [root] + [os.path.join(root, f) for f in dirs + files]:
            os.chown(name, owner.pw_uid, owner.pw_gid)
    write_registry(registry, quorvel_options(site, index, http, "0"))
    os.chown(os.path.join(registry, "HKEY_CURRENT_USER.reg"), owner.pw_uid, owner.pw_gid)


def check_during_run(counts, faults, low, high):
    """counts: (documents in the index or None, documents listed) of each
    complete search in order; faults: the searches that were not."""
    check(not faults, "every search during the run gave a complete page %s" % faults[:3])
    listed_counts = [c[1] for c in counts]
    check(listed_counts == sorted(listed_counts), "what a search lists never shrinks")
    check(all(low <= c <= high for c in listed_counts),
          "every search lists between %d and %d documents" % (low, high))


def search(opener, address, text, exact=False):
    status, body, error = post_search(opener, address, text, exact)
    kind, cause = classify(status, body, error)
    return kind, cause, listed_documents(body) if kind == "complete" else set()


def run(args):
    owner = ensure_owner()
    web = web_account()
    if owner is None or web is None:
        print("skipped: no account for the index owner or the web server")
        return SKIP
    print("index owner: %s (uid %d); web server account: %s (uid %d)" %
          (owner.pw_name, owner.pw_uid, web.pw_name, web.pw_uid))

    work = tempfile.mkdtemp(prefix="quorvel-readonly-")
    lighttpd = None
    writer = None
    try:
        os.chmod(work, 0o755)
        # The owner's folders: made by the owner, as an administrator would.
        for name in ("home", "runtime", "www/site", "index", "registry", "bin"):
            os.makedirs(os.path.join(work, name))
        site = os.path.join(work, "www", "site")
        index = os.path.join(work, "index")
        registry = os.path.join(work, "registry")
        quorvel = os.path.join(work, "bin", "Quorvel")  # its log goes beside it
        shutil.copy2(args.quorvel, quorvel)
        os.chmod(os.path.join(work, "runtime"), 0o700)
        # The web server's own: the program and a folder for request bodies.
        cgi_bin = os.path.join(work, "cgi-bin")
        uploads = os.path.join(work, "uploads")
        os.makedirs(cgi_bin)
        os.makedirs(uploads)
        shutil.copy2(args.cgi, os.path.join(cgi_bin, "CGIQuorvel"))
        os.chown(uploads, web.pw_uid, web.pw_gid)
        # lighttpd opens its error log after it has dropped to that account.
        open(os.path.join(work, ERROR_LOG), "w").close()
        os.chown(os.path.join(work, ERROR_LOG), web.pw_uid, web.pw_gid)

        write_site(site, 0, FIRST_PART)
        database_file = os.path.join(index, "Quorvel.mdb")
        lighttpd, port = start_lighttpd(work, os.path.join(work, "www"), cgi_bin, registry,
                                        username=web.pw_name, group=grp.getgrgid(web.pw_gid).gr_name,
                                        upload_dir=uploads)
        http = "http://127.0.0.1:%d/site/" % port
        address = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel/SEARCH" % port
        write_registry(registry, quorvel_options(site, index, http, "-1"))
        for folder in ("home", "runtime", "www", "index", "registry", "bin"):
            for root, dirs, files in os.walk(os.path.join(work, folder)):
                for name in [root] + [os.path.join(root, f) for f in dirs + files]:
                    os.chown(name, owner.pw_uid, owner.pw_gid)
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

        # The first part, from an empty index: Quorvel makes the database.
        finish(quorvel_run(quorvel, owner, work), "first run")
        check(document_count(database_file) == FIRST_PART,
              "first run indexed %d documents" % FIRST_PART)
        made = {
            "index folder": (index, "755"),
            "Quorvel.mdb": (database_file, "644"),
            "Quorvel.mdb-wal": (database_file + "-wal", "644"),
            "Quorvel.mdb-shm": (database_file + "-shm", "644"),
            "registry file": (os.path.join(registry, "HKEY_CURRENT_USER.reg"), "644"),
            "log": (quorvel + ".LOG", "644"),
        }
        for what, (path, wanted) in made.items():
            present = os.path.exists(path)
            check(present and mode_of(path) == wanted and os.stat(path).st_uid == owner.pw_uid,
                  "%s owned by %s with mode %s (%s)" %
                  (what, OWNER, wanted, mode_of(path) if present else "missing"))

        # At rest: nobody holds the index open.
        before = folder_state(index)
        with opener.open("http://127.0.0.1:%d/cgi-bin/CGIQuorvel/search" % port,
                         timeout=60) as response:
            form = response.read().decode("latin-1")
        check("<H2>Searching for...</H2>" in form, "the form at rest")
        plain = search(opener, address, COMMON)
        check(plain[0] == "complete" and len(plain[2]) == FIRST_PART,
              "at rest, %s lists the %d documents (%s, %d listed%s)" %
              (COMMON, FIRST_PART, plain[0], len(plain[2]), ", " + plain[1] if plain[1] else ""))
        without = search(opener, address, "%s -%s" % (COMMON, PAIRED))
        check(without[0] == "complete" and len(without[2]) == unpaired(FIRST_PART),
              "at rest, %s -%s lists the %d documents without %s (%s, %d listed)" %
              (COMMON, PAIRED, unpaired(FIRST_PART), PAIRED, without[0], len(without[2])))
        check(without[2] < plain[2], "the documents with %s are left out" % PAIRED)
        check(folder_state(index) == before, "searching at rest changed nothing in the index folder")

        # While a run writes: more of the site goes in.
        add_to_site(site, FIRST_PART, SECOND_PART, owner, registry, index, http)
        writer = quorvel_run(quorvel, owner, work)
        deadline = time.time() + 60
        while time.time() < deadline and writer.poll() is None \
                and document_count(database_file) <= FIRST_PART:
            time.sleep(0.02)
        counts = []
        faults = []
        while writer.poll() is None:
            during = document_count(database_file)
            kind, cause, listed = search(opener, address, COMMON)
            if kind != "complete":
                faults.append("%s: %s" % (kind, cause))
            else:
                counts.append((during, len(listed)))
        finish(writer, "second run")
        writer = None
        writing = [c for c in counts if FIRST_PART < c[0] < SECOND_PART]
        print("%d searches during the run, %d of them while it had written part of the rest" %
              (len(counts) + len(faults), len(writing)))
        check(len(writing) > 0, "searches overlapped the writing run")
        check_during_run(counts, faults, FIRST_PART, SECOND_PART)
        after = search(opener, address, COMMON)
        check(after[0] == "complete" and len(after[2]) == SECOND_PART,
              "after the run, %s lists all %d documents (%d)" %
              (COMMON, SECOND_PART, len(after[2])))

        # The administrator looks into the index with the sqlite3 shell,
        # which removes the log files when it closes the file; the web
        # server's account may not make them again.
        shell = subprocess.run(["sqlite3", database_file, 'SELECT count(*) FROM "inhoud";'],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               **as_owner(owner, work))
        check(shell.returncode == 0 and shell.stdout.strip() == str(SECOND_PART),
              "the shell reads the index (%r)" % shell.stdout)
        check(not os.path.exists(database_file + "-wal") and
              not os.path.exists(database_file + "-shm"),
              "the shell removed the log files when it closed the index")
        before = folder_state(index)
        plain = search(opener, address, COMMON)
        check(plain[0] == "complete" and len(plain[2]) == SECOND_PART,
              "without the log files, %s lists the %d documents (%s, %d listed%s)" %
              (COMMON, SECOND_PART, plain[0], len(plain[2]),
               ", " + plain[1] if plain[1] else ""))
        without = search(opener, address, "%s -%s" % (COMMON, PAIRED))
        check(without[0] == "complete" and len(without[2]) == unpaired(SECOND_PART),
              "without the log files, %s -%s lists the %d documents without %s (%s, %d listed)"
              % (COMMON, PAIRED, unpaired(SECOND_PART), PAIRED, without[0], len(without[2])))
        check(folder_state(index) == before,
              "searching without the log files made nothing in the index folder")

        # A run starts on that file while the searches go on: they read the
        # file without its log until the run has made it, and then with it.
        add_to_site(site, SECOND_PART, DOCUMENTS, owner, registry, index, http)
        writer = quorvel_run(quorvel, owner, work)
        results = []
        without_log = 0
        while writer.poll() is None:
            without_log += not os.path.exists(database_file + "-wal")
            results.append(search(opener, address, COMMON))
        finish(writer, "third run")
        writer = None
        print("%d searches while the third run started and wrote, %d of them begun without "
              "the log" % (len(results), without_log))
        check(len(results) > 0, "searches overlapped the third run")
        check_during_run([(None, len(r[2])) for r in results if r[0] == "complete"],
                         ["%s: %s" % (r[0], r[1]) for r in results if r[0] != "complete"],
                         SECOND_PART, DOCUMENTS)
        after = search(opener, address, COMMON)
        check(after[0] == "complete" and len(after[2]) == DOCUMENTS,
              "after the third run, %s lists all %d documents (%d)" %
              (COMMON, DOCUMENTS, len(after[2])))

        print_error_log(work)
    finally:
        if writer is not None:
            writer.kill()
            writer.wait()
        stop_lighttpd(lighttpd)
        shutil.rmtree(work, ignore_errors=True)

    return checks_result()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--quorvel", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: making the accounts and starting lighttpd as another account needs root")
        return SKIP
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
