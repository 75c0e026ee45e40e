#!/usr/bin/python3
"""The costliest web searches of at most 1 MiB that we can build, each sent
once to CGIQuorvel as a standard CGI POST on a large index: wall time, CPU
time and peak resident memory of the one process, and what it answered.

Usage: worst_request.py --cgi BIN --index FILE --site DIR --work DIR
                        [--timeout S] [--memory-cap MB] [--only TEXT]

--index is a prepared index of the site (kept as it is: the search runs on a
copy in --work); --site is the document folder the options name. Each
request runs alone, with the environment and standard input a web server
gives a CGI program; the process is killed when it passes --timeout seconds
(default 120) or --memory-cap MB of resident memory (default 8192), so that
a search without bounds cannot take the machine, and the row then says
"> 120 s" or "> 8192 MB". The figures are those that wait4 returns, as
/usr/bin/time -v prints them. bench/web_load.sh --worst prepares the index
and calls this. No network: the program is run directly.
"""

import argparse
import os
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from web_server import write_registry  # noqa: E402

MIB = 1 << 20
LISTED_ROW = b"<tr><td align=center><A HREF="  # one per document on a result page


def letters(number, width):
    """`number` written in the letters q..z only, `width` of them: distinct
    words that the corpus generator's vocabulary never holds whole."""
    digits = "qrstuvwxyz"
    out = []
    for _ in range(width):
        out.append(digits[number % 10])
        number //= 10
    return "".join(out)


def short_words(count):
    """The letters a to z, then two-letter words aa, ab, ...: `count` distinct
    words, each inside a large part of any vocabulary."""
    alphabet = "abcdefghijklmnopqrstuvwxyz"
    words = list(alphabet) + [a + b for a in alphabet for b in alphabet]
    return words[:count]


def digit_list(number, members):
    """'*[...]*' with `members` - `number` digits: no letter, so the list
    never takes a character of a word, and lists of distinct `number` are
    distinct texts."""
    digits = "0123456789"
    return "*[%s]*" % (digits * (members // 10 + 1))[:members - number]


def range_list(number, size):
    """The members of a list of `size` - `number` characters or about, made
    of ranges of digits and signs ("0-1", "2-3", ...) that hold no letter;
    lists of distinct `number` are distinct texts."""
    ranges = ["0-1", "2-3", "4-5", "6-7", "8-9", "!-%", "(-+", ",-/", ":-@"]
    out = "0" * (number % 3)
    k = number
    while len(out) + 3 <= size - number:
        out += ranges[k % len(ranges)]
        k += 1
    return out


def fill(unit, limit=MIB, prefix="dZoeken="):
    """The body `prefix` + `unit` repeated as often as fits in `limit` bytes."""
    return (prefix + unit * ((limit - len(prefix)) // len(unit))).encode("ascii")


def form(text):
    return ("dZoeken=" + urllib.parse.quote_plus(text, safe="*")).encode("ascii")


def requests():
    """(name, body): every body is an application/x-www-form-urlencoded form of
    at most 1 MiB."""
    stars = "a*" * 12 + "q"
    return [
        # The review's cases: one short word many times, many distinct words that
        # match nothing, and a whole MiB of one-letter words.
        ("500 x 'e'", form(" ".join(["e"] * 500))),
        ("999 distinct words matching nothing", form(" ".join(
            "zq" + letters(i, 6) for i in range(999)))),
        ("1 MiB of a+a+a...", fill("a+")),
        # Must-words: every row is judged against every word.
        ("500 x '+e'", form(" ".join(["+e"] * 500))),
        # Empty search words select every row; their probe cannot be formed.
        ("'a', 1 MiB of blanks, 'a'", b"dZoeken=a" + b"+" * (MIB - len("dZoeken=aa")) + b"a"),
        # The pattern matcher: many * that almost match every word.
        ("64 x '%s'" % stars, form(" ".join([stars] * 64))),
        ("999 x '%s'" % stars, form(" ".join([stars] * 999))),
        ("one word of 1 MiB of '*a'", fill("*a")),
        ("one word of 1 MiB of letters", fill("e")),
        # The same within a limit of 64 search words: each word as costly as
        # it can be made.
        ("64 x 'e'", form(" ".join(["e"] * 64))),
        ("64 x '+e'", form(" ".join(["+e"] * 64))),
        ("64 distinct words of one and two letters", form(" ".join(short_words(64)))),
        ("64 distinct words matching nothing", form(" ".join(
            "zq" + letters(i, 6) for i in range(64)))),
        ("'a', 63 blanks, 'a' (64 words)", form("a" + " " * 63 + "a")),
        ("64 words of 16 KiB of '*e'", form(" ".join(["*e" * 8190] * 64))),
        # Character lists: every member is one more test of every character of
        # every word, and the same word many times judged again.
        ("64 x '*[1,000 digits]*'", form(" ".join([digit_list(0, 1000)] * 64))),
        ("64 distinct '*[1,000 digits]*'", form(" ".join(
            digit_list(i, 1000) for i in range(64)))),
        ("one word: '*[15,000 digits]*'", form(digit_list(0, 15000))),
        ("64 distinct '*[1 KiB of ranges]*'", form(" ".join(
            "*[" + range_list(i, 1018) + "]*" for i in range(64)))),
        # Within a length of 1 KiB per word: each star tries a run of lists
        # that takes every letter to the end of the word, then fails.
        ("64 distinct '*[a-z] x 200 [list]#'", form(" ".join(
            "*" + "[a-z]" * 200 + "[" + letters(i, 4) + "]#" for i in range(64)))),
        ("64 distinct '*' + 1,000 x '?' + '#'", form(" ".join(
            "*" + "?" * 1000 + letters(i, 3) + "#" for i in range(64)))),
    ]


def run_one(cgi, environment, body, out_file, timeout_s, cap_mb):
    """Runs `cgi` once on `body`; returns (outcome, wall s, cpu s, peak MB,
    answer size in bytes, what the answer says)."""
    with open(out_file, "wb") as out, open(out_file + ".stderr", "w+b") as err:
        started = time.monotonic()
        process = subprocess.Popen([cgi], stdin=subprocess.PIPE, stdout=out, stderr=err,
                                   env=environment)
        # The body goes in from a thread, so a process that stops reading it
        # still meets the timeout instead of blocking this one.
        def send():
            try:
                process.stdin.write(body)
                process.stdin.close()
            except OSError:
                pass
        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        limit = None
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            elapsed = time.monotonic() - started
            if limit is None and elapsed > timeout_s:
                limit = "> %d s" % timeout_s
            if limit is None:
                try:
                    with open("/proc/%d/status" % process.pid) as f:
                        rss_kb = next(int(line.split()[1]) for line in f
                                      if line.startswith("VmRSS:"))
                    if rss_kb > cap_mb * 1024:
                        limit = "> %d MB" % cap_mb
                except (OSError, StopIteration, ValueError):
                    pass
            if limit is not None:
                os.kill(process.pid, signal.SIGKILL)
            time.sleep(0.02)
        wall = time.monotonic() - started
        process.returncode = os.waitstatus_to_exitcode(status)  # reaped by wait4 above
        sender.join(5)
        err.seek(0)
        error_text = err.read(64 * 1024).decode("latin-1")
    cpu = usage.ru_utime + usage.ru_stime
    peak_mb = usage.ru_maxrss / 1024
    size = os.path.getsize(out_file)
    with open(out_file, "rb") as f:
        head = f.read(64 * 1024).decode("latin-1")
        f.seek(max(0, size - 64 * 1024))
        tail = f.read().decode("latin-1")
    if limit is not None:
        outcome = "killed " + limit
    elif os.WIFSIGNALED(status):
        outcome = "died of signal %d" % os.WTERMSIG(status)
    elif os.WEXITSTATUS(status) != 0:
        outcome = "exit %d" % os.WEXITSTATUS(status)
    elif head.startswith("Status: 500"):
        outcome = "error response"
    elif "There was a problem" in tail:
        outcome = "problem lines"
    elif tail.rstrip().endswith("</BODY></HTML>"):
        outcome = "complete page"
    else:
        outcome = "cut short"
    said = ""
    for text in (tail, head):
        for marker in ("<CODE>", "<PRE>"):
            if marker in text:
                said = text.split(marker, 1)[1].split("<", 1)[0][:120]
                break
        if said:
            break
    if not said and outcome == "complete page":
        with open(out_file, "rb") as f:
            said = "%d documents listed" % f.read().count(LISTED_ROW)
    if not said and error_text:
        said = error_text.strip().splitlines()[-1][:120]
    return outcome, wall, cpu, peak_mb, size, said


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--index", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--memory-cap", type=int, default=8192)
    parser.add_argument("--only", default="")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    database = os.path.join(work, "db")
    registry = os.path.join(work, "registry")
    os.makedirs(database)
    shutil.copy2(args.index, os.path.join(database, "Quorvel.mdb"))
    write_registry(registry, {
        "database": database + "/",
        "text": os.path.abspath(args.site) + "/",
        "http": "http://own.example/",
    })
    environment = {
        "PATH": "/usr/bin:/bin",
        "QUORVEL_REGISTRY": registry,
        "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_SOFTWARE": "worst-request-bench",
        "SERVER_PROTOCOL": "HTTP/1.1",
        "REQUEST_METHOD": "POST",
        "SCRIPT_NAME": "/cgi-bin/CGIQuorvel",
        "PATH_INFO": "/SEARCH",
        "CONTENT_TYPE": "application/x-www-form-urlencoded",
        "REMOTE_ADDR": "127.0.0.1",
    }
    print("index: %s (%.0f MB); each request alone, killed past %d s or %d MB" % (
        args.index, os.path.getsize(args.index) / 1e6, args.timeout, args.memory_cap))
    print("%-44s %8s %8s %8s %9s  %-22s %s" % (
        "request", "body KB", "wall s", "cpu s", "peak MB", "outcome", "answer"))
    for number, (name, body) in enumerate(requests()):
        if args.only and args.only not in name:
            continue
        assert len(body) <= MIB, name
        env = dict(environment, CONTENT_LENGTH=str(len(body)))
        outcome, wall, cpu, peak_mb, size, said = run_one(
            args.cgi, env, body, os.path.join(work, "answer-%d.htm" % number),
            args.timeout, args.memory_cap)
        wall_text = ("> %.0f" % args.timeout) if "s" == outcome[-1:] and "killed" in outcome \
            else "%.2f" % wall
        print("%-44s %8.1f %8s %8.2f %9.1f  %-22s %s" % (
            name[:44], len(body) / 1024, wall_text, cpu, peak_mb, outcome,
            said + (" (%d bytes)" % size if size and "bytes" not in said else "")), flush=True)
    return 0


if __name__ == "__main__":
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    sys.exit(main())
