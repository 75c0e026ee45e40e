#!/usr/bin/python3
"""The installation as an administrator gets it: `cmake --install` into a
staging folder (DESTDIR), the installed Quorvel run unattended over the
example site, the installed CGIQuorvel served by lighttpd and by Apache with
the installed snippet, and the Debian packages of the same install rules
(cpack): quorvel (the desktop program) and quorvel-cgi (the web search alone),
checked with dpkg-deb, then installed, enabled and purged with dpkg in a
mount namespace of their own whose /etc, /usr and /var are overlays, so the
machine itself is left as it was.

Usage: e2e_install.py --build DIR --prefix PREFIX --sysconfdir DIR --site DIR
"""

import argparse
import gzip
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from e2e_common import check, checks_result
from web_server import free_port, print_error_log, start_lighttpd, stop_lighttpd, write_registry

# What the installation holds, below the prefix or the configuration folder,
# with the mode of each file and the package that carries it.
INSTALLED = {
    "{prefix}/bin/Quorvel": (0o755, "quorvel"),
    "{prefix}/lib/cgi-bin/CGIQuorvel": (0o755, "quorvel-cgi"),
    "{sysconf}/lighttpd/conf-available/90-quorvel.conf": (0o644, "quorvel-cgi"),
    "{sysconf}/apache2/conf-available/quorvel.conf": (0o644, "quorvel-cgi"),
    "{prefix}/share/applications/quorvel.desktop": (0o644, "quorvel"),
    "{prefix}/share/icons/hicolor/scalable/apps/quorvel.svg": (0o644, "quorvel"),
    "{prefix}/share/man/man1/Quorvel.1.gz": (0o644, "quorvel"),
    "{prefix}/share/man/man8/CGIQuorvel.8.gz": (0o644, "quorvel-cgi"),
    "{prefix}/share/doc/quorvel/copyright": (0o644, "quorvel"),
    "{prefix}/share/doc/quorvel/changelog.gz": (0o644, "quorvel"),
    "{prefix}/share/doc/quorvel-cgi/copyright": (0o644, "quorvel-cgi"),
    "{prefix}/share/doc/quorvel-cgi/changelog.gz": (0o644, "quorvel-cgi"),
}


def run_command(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, **kwargs)
    return result.returncode, result.stdout


def check_staged_files(stage, files):
    present = set()
    for root, _, names in os.walk(stage):
        for name in names:
            present.add("/" + os.path.relpath(os.path.join(root, name), stage))
    check(present == set(files), "the installation holds exactly its files %s" %
          sorted(present ^ set(files)))
    for path, (mode, _) in files.items():
        full = stage + path
        if os.path.exists(full):
            check(os.stat(full).st_mode & 0o777 == mode, "%s has mode %o" % (path, mode))


def check_documents(stage, files):
    desktop = next(p for p in files if p.endswith(".desktop"))
    with open(stage + desktop) as f:
        entry = f.read()
    check("Exec=Quorvel\n" in entry and "Icon=quorvel\n" in entry,
          "the desktop entry starts Quorvel with its icon")
    if shutil.which("desktop-file-validate"):
        code, output = run_command(["desktop-file-validate", stage + desktop])
        check(code == 0 and not output.strip(), "desktop-file-validate: %s" % output.strip())
    for page in (p for p in files if "/man/" in p):
        with gzip.open(stage + page, "rt") as f:
            text = f.read()
        check(not re.search(r"@[A-Z_]+@", text), "%s has every placeholder filled in" % page)
        code, output = run_command(["groff", "-man", "-ww", "-z", "-Tutf8"], input=text)
        check(code == 0 and not output.strip(), "%s formats without warnings %s" %
              (page, output.strip()[:300]))
        for heading in ("OPTIONS STORE", "EXIT STATUS", "DIAGNOSTICS" if "CGI" in page else
                        "privatelinks", "background"):
            check(heading in text, "%s tells of %s" % (page, heading))
    cgi_page = next(p for p in files if p.endswith("CGIQuorvel.8.gz"))
    with gzip.open(stage + cgi_page, "rt") as f:
        text = f.read()
    check("engine's error text" not in text and "breakage.log" in text,
          "CGIQuorvel(8) says the page shows the number and kind, the log the full text")


def index_rows(database_file):
    connection = sqlite3.connect("file:%s?mode=ro" % database_file, uri=True)
    try:
        return connection.execute('SELECT count(*) FROM "index"').fetchone()[0]
    finally:
        connection.close()


def check_lighttpd_snippet(work, snippet):
    """The snippet as lighty-enable-mod enables it: its dependency line read
    as that script reads it, naming Debian's configurations of the modules
    it needs, and lighttpd accepting it after those modules."""
    with open(snippet) as f:
        depends = re.search(r"# -\*- depends: ([-\w, ]+) -\*-", f.read())
    names = re.split(r",\s+", depends.group(1)) if depends else []
    check(sorted(names) == ["cgi", "setenv"], "the snippet depends on cgi and setenv %s" % names)
    available = "/etc/lighttpd/conf-available"
    if os.path.isdir(available):
        known = {re.sub(r"^\d+-|\.conf$", "", n) for n in os.listdir(available)}
        check(set(names) <= known, "lighty-enable-mod finds %s in %s" % (names, available))
    config = os.path.join(work, "snippet-check.conf")
    with open(config, "w") as f:
        f.write('server.document-root = "%s"\nserver.port = 1\n'
                'server.modules = ("mod_alias", "mod_cgi", "mod_setenv")\n'
                'include "%s"\n' % (work, snippet))
    code, output = run_command(["/usr/sbin/lighttpd", "-tt", "-f", config])
    check(code == 0, "lighttpd accepts the installed snippet %s" % output.strip())


def check_breakage_log(work, www, cgi_bin, snippet):
    """lighttpd with the installed snippet, its log and registry folder moved
    into the work folder: a search over options that are not there fails,
    the visitor sees the failure's number and kind, and the full text with
    the set-up lines lands in the snippet's breakage log."""
    log = os.path.join(work, "breakage.log")
    missing = os.path.join(work, "no-registry")
    with open(snippet) as f:
        text = f.read().replace("/var/log/lighttpd/breakage.log", log)
    text = text.replace("/srv/quorvel/registry", missing)
    server, port = start_lighttpd(os.path.join(work, "breakage"), www, cgi_bin, missing,
                                  extra_config=text)
    try:
        page = search("http://127.0.0.1:%d/cgi-bin/CGIQuorvel/SEARCH" % port, "garden")
    finally:
        stop_lighttpd(server)
    check("(error #3024)</CODE>" in page and missing not in page,
          "a failed search shows the visitor its number and kind only")
    written = open(log).read() if os.path.exists(log) else ""
    check("CGIQuorvel: error #3024: " in written and
          "CGIQuorvel: options store %s/HKEY_CURRENT_USER.reg is missing" % missing in written,
          "the snippet's breakage log holds the full text and the set-up lines %r" % written)


def search(address, text):
    data = urllib.parse.urlencode([("dZoeken", text)]).encode("ascii")
    request = urllib.request.Request(address, data=data, headers={
        "Content-Type": "application/x-www-form-urlencoded"})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(request, timeout=60) as response:
        return response.read().decode("latin-1")


APACHE_MODULES = "/usr/lib/apache2/modules"


def serve_with_apache(work, www, snippet, prefix, cgi, registry):
    """Apache in the foreground on a free loopback port with the installed
    snippet, its program path and registry folder pointed at the staged ones;
    started by root, its CGI programs run as www-data. Returns (process, port)."""
    with open(snippet) as f:
        text = f.read()
    text = text.replace(prefix + "/lib/cgi-bin/CGIQuorvel", cgi)
    text = text.replace("/srv/quorvel/registry", registry)
    staged_snippet = os.path.join(work, "apache-quorvel.conf")
    with open(staged_snippet, "w") as f:
        f.write(text)
    port = free_port()
    modules = "\n".join("LoadModule %s_module %s/mod_%s.so" % (name, APACHE_MODULES, name)
                        for name in ("mpm_prefork", "authz_core", "alias", "cgi", "env"))
    account = "User www-data\nGroup www-data\n" if os.geteuid() == 0 else ""
    config = os.path.join(work, "apache.conf")
    with open(config, "w") as f:
        f.write("""%(modules)s
ServerName 127.0.0.1
Listen 127.0.0.1:%(port)d
PidFile %(work)s/apache.pid
DefaultRuntimeDir %(work)s
Mutex file:%(work)s default
ErrorLog %(work)s/apache-error.log
%(account)sDocumentRoot %(www)s
<Directory />
  Require all granted
</Directory>
Include %(snippet)s
""" % {"modules": modules, "port": port, "work": work, "account": account, "www": www,
       "snippet": staged_snippet})
    # A process group of its own: Apache ends by signalling its whole group.
    process = subprocess.Popen(["/usr/sbin/apache2", "-f", config, "-DFOREGROUND"],
                               start_new_session=True)
    # Bounded by time, not by tries: a busy machine starts it slowly.
    deadline = time.time() + 30
    while time.time() < deadline and process.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return process, port
        except OSError:
            time.sleep(0.05)
    process.terminate()
    process.wait()
    with open(os.path.join(work, "apache-error.log")) as f:
        print(f.read())
    return None, port


def check_apache(work, www, stage, args, registry):
    if not os.path.exists("/usr/sbin/apache2"):
        print("not tried: Apache (apache2 is not installed)")
        return
    snippet = stage + args.sysconfdir + "/apache2/conf-available/quorvel.conf"
    cgi = stage + args.prefix + "/lib/cgi-bin/CGIQuorvel"
    process, port = serve_with_apache(work, www, snippet, args.prefix, cgi, registry)
    check(process is not None, "Apache starts with the installed snippet")
    if process is None:
        return
    try:
        base = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel" % port
        page = search(base + "/SEARCH", "garden")
        check("/site/index.htm" in page and page.endswith("</BODY></HTML>\r\n"),
              "Apache runs the installed web search with the snippet's options")
    finally:
        process.terminate()
        process.wait()


def check_package(args, work, files):
    """cpack over the same install rules: two packages that together list
    the installed files, each file in its own package. Returns the paths of
    the packages by name ({} when cpack failed)."""
    out = os.path.join(work, "package")
    code, output = run_command(["cpack", "-G", "DEB", "-B", out], cwd=args.build)
    check(code == 0, "cpack made the packages")
    if code != 0:
        print(output)
        return {}
    debs = {}
    for name in os.listdir(out):
        if name.endswith(".deb"):
            debs[name.split("_")[0]] = os.path.join(out, name)
    check(sorted(debs) == ["quorvel", "quorvel-cgi"], "the packages quorvel and quorvel-cgi: %s" %
          sorted(debs))
    for package, deb in sorted(debs.items()):
        wanted = {path: mode for path, (mode, owner) in files.items() if owner == package}
        code, listing = run_command(["dpkg-deb", "-c", deb])
        listed = {}
        for line in listing.splitlines():
            fields = line.split()
            name = fields[-1][1:]  # "./usr/bin/Quorvel"
            if not name.endswith("/"):
                listed[name] = (fields[0], fields[1])
        check(set(listed) == set(wanted), "dpkg-deb -c lists exactly the files of %s %s" %
              (package, sorted(set(listed) ^ set(wanted))))
        for name, (mode, owner) in listed.items():
            if name in wanted:
                check(mode == ("-rwxr-xr-x" if wanted[name] == 0o755 else "-rw-r--r--") and
                      owner == "root/root", "in %s %s is %s %s" % (package, name, mode, owner))
        code, info = run_command(["dpkg-deb", "-f", deb, "Package", "Depends"])
        print(info.strip())
        if package == "quorvel":
            check("libqt6widgets6" in info and "libsqlite3-0" in info,
                  "quorvel depends on Qt and SQLite")
        else:
            check("libqt6" not in info and "libc6" in info,
                  "quorvel-cgi depends on what CGIQuorvel links, without Qt")
        code, recommends = run_command(["dpkg-deb", "-f", deb, "Recommends"])
        check("libpq5" in recommends and "libpq5" not in info,
              "%s recommends libpq5, which it loads for a server store only: %s" %
              (package, recommends.strip()))
        code, conffiles = run_command(["dpkg-deb", "-I", deb, "conffiles"])
        snippets = {p for p in wanted if p.startswith(args.sysconfdir + "/")}
        check(set(conffiles.split()) == snippets if snippets else code != 0,
              "the web server snippets are the conffiles of %s" % package)
        if shutil.which("lintian"):
            code, report = run_command(["lintian", "--tag-display-limit", "0", deb])
            print("lintian %s:\n%s" % (package, report.strip() or "(nothing reported)"))
    return debs


# Runs inside a mount namespace of its own, as root: /etc, /usr and /var
# become overlays whose changes stay in the work folder, service starts are
# refused (policy-rc.d), and each step prints "step NAME RC".
DPKG_STEPS = r"""
set -u
for d in etc usr var; do
  mkdir -p "$WORK/$d.upper" "$WORK/$d.work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$WORK/$d.upper,workdir=$WORK/$d.work" "/$d" || exit 99
done
printf '#!/bin/sh
exit 101
' > /usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d
step() { name=$1; shift; "$@" >"$WORK/$name.out" 2>&1; echo "step $name $?"; }
lighttpd_enabled=/etc/lighttpd/conf-enabled/90-quorvel.conf
apache_enabled=/etc/apache2/conf-enabled/quorvel.conf
enable_apache() {
  if command -v a2enconf >/dev/null; then a2enconf -q quorvel
  else mkdir -p /etc/apache2/conf-enabled && ln -s ../conf-available/quorvel.conf "$apache_enabled"; fi
}
step install dpkg -i "$CGI_DEB" "$DESKTOP_DEB"
step programs test -x /usr/lib/cgi-bin/CGIQuorvel -a -x /usr/bin/Quorvel
step enable-lighttpd lighty-enable-mod quorvel
step lighttpd-enabled test -L "$lighttpd_enabled"
step enable-apache enable_apache
step lighttpd-accepts-enabled lighttpd -tt -f /etc/lighttpd/lighttpd.conf
step purge dpkg --purge quorvel-cgi
step lighttpd-link-gone test ! -e "$lighttpd_enabled" -a ! -L "$lighttpd_enabled"
step apache-link-gone test ! -e "$apache_enabled" -a ! -L "$apache_enabled"
step lighttpd-accepts-purged lighttpd -tt -f /etc/lighttpd/lighttpd.conf
step desktop-stays test -x /usr/bin/Quorvel
step reinstall dpkg -i "$CGI_DEB"
step enable-again lighty-enable-mod quorvel
step remove dpkg --remove quorvel-cgi
step removed-link-gone test ! -L "$lighttpd_enabled"
step snippet-kept test -f /etc/lighttpd/conf-available/90-quorvel.conf
step enable-after-remove ln -s ../conf-available/90-quorvel.conf "$lighttpd_enabled"
step purge-removed dpkg --purge quorvel-cgi
step purged-link-gone test ! -L "$lighttpd_enabled"
step lighttpd-accepts-end lighttpd -tt -f /etc/lighttpd/lighttpd.conf
step purge-desktop dpkg --purge quorvel
"""


def check_dpkg(work, debs):
    """The packages as dpkg installs them: install both, enable the web
    search for lighttpd and Apache, purge quorvel-cgi; its snippets are
    disabled with it and lighttpd still accepts its configuration. Also a
    removal, a snippet enabled again by hand, and the purge after it."""
    if sorted(debs) != ["quorvel", "quorvel-cgi"]:
        return
    if os.geteuid() != 0 or not os.path.exists("/usr/sbin/lighttpd"):
        print("not tried: dpkg (needs root and lighttpd)")
        return
    layers = os.path.join(work, "dpkg-layers")
    os.makedirs(layers)
    env = dict(os.environ, WORK=layers, CGI_DEB=debs["quorvel-cgi"],
               DESKTOP_DEB=debs["quorvel"])
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c",
                             DPKG_STEPS], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=240)
    steps = dict(line.split()[1:3] for line in result.stdout.splitlines()
                 if line.startswith("step "))
    if result.returncode == 99:
        print(result.stdout[-2000:])
    check(result.returncode != 99, "overlays over /etc, /usr and /var")
    for name in re.findall(r"^step ([-\w]+)", DPKG_STEPS, re.M):
        ok = steps.get(name) == "0"
        if not ok:
            output = os.path.join(layers, name + ".out")
            if os.path.exists(output):
                with open(output) as f:
                    print(f.read()[-2000:])
        check(ok, "dpkg: %s (%s)" % (name, steps.get(name, "not run")))


def run(args):
    work = tempfile.mkdtemp(prefix="quorvel-install-")
    lighttpd = None
    try:
        os.chmod(work, 0o755)  # the web servers' own account reads below it
        stage = os.path.join(work, "stage")
        code, output = run_command(["cmake", "--install", args.build],
                                   env=dict(os.environ, DESTDIR=stage))
        check(code == 0, "cmake --install into the staging folder")
        if code != 0:
            print(output)
            return 1
        files = {path.format(prefix=args.prefix, sysconf=args.sysconfdir): placed
                 for path, placed in INSTALLED.items()}
        check_staged_files(stage, files)
        check_documents(stage, files)
        check_lighttpd_snippet(
            work, stage + args.sysconfdir + "/lighttpd/conf-available/90-quorvel.conf")

        # The installed Quorvel, unattended, over a copy of the example site.
        www = os.path.join(work, "www")
        site = os.path.join(www, "site")
        shutil.copytree(args.site, site)
        index = os.path.join(work, "index")
        registry = os.path.join(work, "registry")
        os.makedirs(index)
        cgi_bin = stage + args.prefix + "/lib/cgi-bin"
        lighttpd, port = start_lighttpd(work, www, cgi_bin, registry)
        write_registry(registry, {
            "database": index + "/", "text": site + "/",
            "http": "http://127.0.0.1:%d/site/" % port, "goahead": "htm,html,txt",
            "nofiles": "draft.htm", "subdir": "-1", "table": "-1", "html": "0"})
        quorvel = stage + args.prefix + "/bin/Quorvel"
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                  "QT_QPA_PLATFORM")}
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(QUORVEL_REGISTRY=registry, XDG_RUNTIME_DIR=runtime,
                   XDG_STATE_HOME=os.path.join(work, "state"))
        code, output = run_command([quorvel], env=env, cwd=work, timeout=120)
        print(output)
        check(code == 0, "the installed Quorvel ran unattended and ended (%d)" % code)
        database_file = os.path.join(index, "Quorvel.mdb")
        rows = index_rows(database_file) if os.path.exists(database_file) else 0
        check(rows > 0, "the run filled the index (%d rows)" % rows)
        check(os.path.exists(quorvel + ".LOG"), "the staged program logged beside itself")

        # The installed CGIQuorvel, through lighttpd.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        base = "http://127.0.0.1:%d/cgi-bin/CGIQuorvel" % port
        with opener.open(base + "/search", timeout=60) as response:
            form = response.read().decode("latin-1")
        check('NAME="dZoeken"' in form, "the installed web search serves its form")
        page = search(base + "/SEARCH", "garden")
        check("/site/index.htm" in page and page.endswith("</BODY></HTML>\r\n"),
              "a search through the installed web search finds index.htm")

        os.makedirs(os.path.join(work, "breakage"))
        check_breakage_log(work, www, cgi_bin,
                           stage + args.sysconfdir + "/lighttpd/conf-available/90-quorvel.conf")
        check_apache(work, www, stage, args, registry)
        check_dpkg(work, check_package(args, work, files))
        print_error_log(work)
    finally:
        stop_lighttpd(lighttpd)
        shutil.rmtree(work, ignore_errors=True)

    return checks_result()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sysconfdir", required=True)
    parser.add_argument("--site", required=True)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
