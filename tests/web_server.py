"""lighttpd on a free loopback port running CGIQuorvel through mod_cgi, and
the options the programs read from the registry store: what the tests that
drive the web search through a real web server have in common.

Every server listens on 127.0.0.1 only; its configuration and error log lie
in the test's own work folder.
"""

import os
import shutil
import signal
import socket
import subprocess
import time
from types import SimpleNamespace

ERROR_LOG = "lighttpd-error.log"  # in the work folder


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def web_work(work, cgi):
    """The folders of a web search under `work`, made: www (the document
    root) with the site folder www/site, db for the index database, and
    cgi-bin holding the program `cgi` as CGIQuorvel; and registry for the
    options, which write_registry makes. Returns them as a namespace (www,
    site, database, registry, cgi_bin)."""
    folders = SimpleNamespace(www=os.path.join(work, "www"), database=os.path.join(work, "db"),
                              registry=os.path.join(work, "registry"),
                              cgi_bin=os.path.join(work, "cgi-bin"))
    folders.site = os.path.join(folders.www, "site")
    for folder in (folders.site, folders.database, folders.cgi_bin):
        os.makedirs(folder)
    shutil.copy2(cgi, os.path.join(folders.cgi_bin, "CGIQuorvel"))
    return folders


def quorvel_options(site, database, http, table="-1", goahead="htm,html,txt"):
    """The options key of a run over the folder `site` (subfolders
    included) into the database folder `database`, the site published at
    `http`, reading the document kinds of `goahead`; `table` is the option
    of that name ("-1" or "0")."""
    return {
        "database": database + "/",
        "text": site + "/",
        "http": http,
        "goahead": goahead,
        "subdir": "-1",
        "table": table,
        "html": "0",
    }


def write_registry(folder, values):
    """The options key in the registry store's export format, written to a
    temporary file and renamed into place, as the store itself writes it: a
    search that reads it meanwhile sees the old file or the new one."""
    os.makedirs(folder, exist_ok=True)
    lines = ["REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]"]
    for name, value in values.items():
        escaped = value.replace("\\", "\\\\").replace('"', '\\"')
        lines.append('"%s"="%s"' % (name, escaped))
    file = os.path.join(folder, "HKEY_CURRENT_USER.reg")
    with open(file + ".tmp", "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(file + ".tmp", file)


def start_lighttpd(work, www, cgi_bin, registry, username=None, group=None, upload_dir=None,
                   environment=None, extra_config=""):
    """Starts lighttpd in the foreground on a free port, serving `www`, with
    mod_cgi for /cgi-bin/ (the folder `cgi_bin`) and QUORVEL_REGISTRY set to
    `registry` in the programs' environment; returns (process, port). The
    port is taken before lighttpd binds it, so another process may win it:
    up to five ports are tried. Started by root with `username` (and
    `group`), lighttpd and its CGI programs run under that account, which
    must be able to write `upload_dir` (default: `work`). The variables of
    `environment` (a dict) are set for the programs too, and `extra_config`
    is appended to the configuration."""
    variables = dict(environment or {}, QUORVEL_REGISTRY=registry)
    setenv = ", ".join('"%s" => "%s"' % (name, value) for name, value in variables.items())
    for _ in range(5):
        port = free_port()
        config = os.path.join(work, "lighttpd.conf")
        with open(config, "w") as f:
            f.write("""
server.modules = ("mod_alias", "mod_cgi", "mod_setenv")
server.document-root = "%(www)s"
server.bind = "127.0.0.1"
server.port = %(port)d
server.errorlog = "%(work)s/%(log)s"
server.upload-dirs = ("%(uploads)s")
%(account)s
mimetype.assign = (".htm" => "text/html", ".html" => "text/html")
alias.url = ("/cgi-bin/" => "%(cgi_bin)s/")
$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
setenv.add-environment = (%(setenv)s)
%(extra)s
""" % {"www": www, "port": port, "work": work, "log": ERROR_LOG, "cgi_bin": cgi_bin,
       "setenv": setenv, "extra": extra_config, "uploads": upload_dir or work,
       "account": "".join('server.%s = "%s"\n' % (key, value)
                          for key, value in (("username", username), ("groupname", group))
                          if value)})
        process = subprocess.Popen(["/usr/sbin/lighttpd", "-D", "-f", config])
        # A busy machine can take seconds to start a server; a port another
        # process won ends lighttpd at once, which is not waited out.
        deadline = time.time() + 30
        while time.time() < deadline and process.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                    return process, port
            except OSError:
                time.sleep(0.05)
        if process.poll() is None:
            process.terminate()
            process.wait()
    raise RuntimeError("lighttpd did not start")


def stop_process(process, timeout=10):
    """Asks `process` to end (SIGTERM), and kills it when it has not within
    `timeout` seconds. A process of None (one that never started) is
    nothing to stop."""
    if process is None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_lighttpd(process):
    """Asks lighttpd to end, and kills it when it has not within 10 seconds."""
    stop_process(process)


def error_log(work):
    """The server's error log in `work`, or None when it wrote none."""
    log = os.path.join(work, ERROR_LOG)
    if not os.path.exists(log):
        return None
    with open(log) as f:
        return f.read()


def print_error_log(work, last=None):
    """Prints the server's error log in `work` under a heading, or only its
    last `last` characters; nothing when it wrote none or an empty one."""
    log = error_log(work)
    if log:
        print("lighttpd error log:\n" + (log if last is None else log[-last:]))
