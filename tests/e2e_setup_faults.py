#!/usr/bin/python3
"""The common mistakes of setting up the web search, as the web server's
unprivileged account (www-data, else nobody) meets them: CGIQuorvel run
under that account as a standard CGI program, the way a web server runs it,
over an index and options that root made and then spoilt one way each.

Usage: e2e_setup_faults.py --cgi BIN --quorvel BIN --site DIR

For each fault the visitor's page holds the problem lines with the failure's
number and kind only (no path), and the error log (the program's standard
error) names the options store that was read and what was found there, and
gives the fault its own line with the fix. A sound set-up serves the search
and logs nothing.

Needs root (to run the program under another account); otherwise it is
skipped with exit code 77.
"""

import argparse
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

from e2e_common import check, checks_result, run_quorvel
from web_server import quorvel_options, write_registry

SKIP = 77
WEB_ACCOUNTS = ("www-data", "nobody")
BODY = b"dZoeken=garden"


def web_account():
    for name in WEB_ACCOUNTS:
        try:
            return pwd.getpwnam(name)
        except KeyError:
            continue
    return None


def search_as(account, cgi, registry, cwd):
    """A POST of the search form to `cgi` under `account`, with the options
    store `registry` (None: QUORVEL_REGISTRY unset, as when the web server's
    snippet is not enabled). Returns (page, error log)."""
    env = {"PATH": "/usr/bin:/bin", "HOME": cwd, "GATEWAY_INTERFACE": "CGI/1.1",
           "REQUEST_METHOD": "POST", "SCRIPT_NAME": "/cgi-bin/CGIQuorvel",
           "PATH_INFO": "/SEARCH", "SERVER_SOFTWARE": "lighttpd",
           "CONTENT_TYPE": "application/x-www-form-urlencoded",
           "CONTENT_LENGTH": str(len(BODY))}
    if registry is not None:
        env["QUORVEL_REGISTRY"] = registry
    run = subprocess.run(["setpriv", "--reuid", str(account.pw_uid), "--regid",
                          str(account.pw_gid), "--clear-groups", cgi],
                         input=BODY, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env, cwd=cwd, timeout=60)
    return run.stdout.decode("latin-1"), run.stderr.decode("latin-1")


def prepare(work, args):
    """The sound set-up: the site, its index made by an unattended run, the
    options store, and the program, all readable by every account."""
    site = os.path.join(work, "www", "site")
    shutil.copytree(args.site, site)
    index = os.path.join(work, "index")
    registry = os.path.join(work, "registry")
    os.makedirs(index)
    write_registry(registry, quorvel_options(site, index, "http://127.0.0.1/site/"))
    run_quorvel(args.quorvel, work, registry)
    cgi_bin = os.path.join(work, "cgi-bin")
    os.makedirs(cgi_bin)
    shutil.copy2(args.cgi, os.path.join(cgi_bin, "CGIQuorvel"))
    for root, dirs, files in os.walk(work):
        for name in dirs:
            os.chmod(os.path.join(root, name), 0o755)
        for name in files:
            path = os.path.join(root, name)
            os.chmod(path, 0o755 if name == "CGIQuorvel" else 0o644)
    return site, index, registry, os.path.join(cgi_bin, "CGIQuorvel")


def run(args):
    account = web_account()
    if os.geteuid() != 0 or account is None:
        print("skipped: needs root and a web server account")
        return SKIP
    work = tempfile.mkdtemp(prefix="quorvel-setup-")
    try:
        os.chmod(work, 0o755)
        site, index, registry, cgi = prepare(work, args)
        store = os.path.join(registry, "HKEY_CURRENT_USER.reg")
        database = os.path.join(index, "Quorvel.mdb")
        check(os.path.exists(database + "-wal"), "the run left its log files beside the index")
        empty_registry = os.path.join(work, "empty-registry")
        os.makedirs(empty_registry, mode=0o755)
        home = os.path.join(work, "home")
        os.makedirs(home, mode=0o755)
        without_slash = os.path.join(work, "registry-without-slash")
        write_registry(without_slash, dict(quorvel_options(site, index, "http://127.0.0.1/"),
                                           database=index))
        os.chmod(os.path.join(without_slash, "HKEY_CURRENT_USER.reg"), 0o644)

        def spoil(path, mode):
            def apply():
                os.chmod(path, mode)
            def undo():
                os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
            return apply, undo

        nothing = (lambda: None, lambda: None)
        # (fault, options store, spoil, number and kind on the page, lines the log must hold)
        cases = [
            ("options store missing", empty_registry, nothing,
             "The index database could not be found (error #3024)",
             ["options store %s/HKEY_CURRENT_USER.reg is missing, so every option is empty: "
              "QUORVEL_REGISTRY names %s" % (empty_registry, empty_registry),
              "the option database is empty, so the web search looked for Quorvel.mdb in "
              "its current folder %s" % home]),
            ("web server snippet not enabled", None, nothing,
             "The index database could not be found (error #3024)",
             ["is missing, so every option is empty: QUORVEL_REGISTRY is not set",
              "lighty-enable-mod quorvel, or a2enconf quorvel"]),
            ("options store unreadable", registry, spoil(store, 0o600),
             "The index database could not be found (error #3024)",
             ["options store %s cannot be read, so every option is empty: the account %s may "
              "not read it (owner root, mode 600); chmod o+r %s" %
              (store, account.pw_name, store)]),
            ("registry folder may not be entered", registry, spoil(registry, 0o700),
             "The index database could not be found (error #3024)",
             ["options store %s cannot be read, so every option is empty: the account %s may "
              "not enter the registry folder %s (owner root, mode 700); let it in: "
              "chmod o+rx %s" % (store, account.pw_name, registry, registry)]),
            ("index folder may not be entered", registry, spoil(index, 0o700),
             None,
             ["options store %s read: database=\"%s/\"" % (store, index),
              "the account %s may not enter the index folder %s (owner root, mode 700); "
              "let it in: chmod o+rx %s" % (account.pw_name, index, index)]),
            ("Quorvel.mdb unreadable", registry, spoil(database, 0o600),
             None,
             ["the account %s may not read %s (owner root, mode 600); chmod o+r %s" %
              (account.pw_name, database, database)]),
            ("Quorvel.mdb-wal unreadable", registry, spoil(database + "-wal", 0o600),
             None,
             ["the account %s may not read %s-wal (owner root, mode 600); chmod o+r %s-wal" %
              (account.pw_name, database, database)]),
            ("database value without its closing /", without_slash, nothing,
             "The index database could not be found (error #3024)",
             ["the option database \"%s\" lacks its closing /: the web search opened "
              "%sQuorvel.mdb; set it to \"%s/\"" % (index, index, index)]),
        ]
        for fault, store_folder, (apply, undo), kind, wanted in cases:
            apply()
            try:
                page, log = search_as(account, cgi, store_folder, home)
            finally:
                undo()
            print("== %s\n%s" % (fault, log.rstrip()))
            problem = "<H2>There was a problem:</H2>" in page
            check(problem and (kind is None or "<CODE>%s</CODE>" % kind in page),
                  "%s: the page shows the problem lines with the number and kind" % fault)
            check(work not in page, "%s: the page names no server path" % fault)
            for line in wanted:
                check(line in log, "%s: the error log says %r" % (fault, line))

        page, log = search_as(account, cgi, registry, home)
        check("/site/index.htm" in page and page.endswith("</BODY></HTML>\r\n"),
              "the sound set-up lists index.htm")
        check(log == "", "the sound set-up logs nothing %r" % log)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checks_result()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--site", required=True)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
