"""What the end-to-end scripts share beside the web server: the checks and
the list of those that failed, the exit code they come to, and an unattended
run of the desktop program.

A check prints "ok: ..." or "FAILED: ..." and goes on, so that one run shows
every fault at once; `checks_result` turns the failures into the exit code.
"""

import os
import subprocess

FAILURES = []


def check(condition, what):
    if condition:
        print("ok:", what)
    else:
        print("FAILED:", what)
        FAILURES.append(what)


def checks_result():
    """Prints the outcome of the checks and returns the exit code: 1 when
    any failed, else 0."""
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


def quorvel_environment(registry, work):
    """The environment of an unattended run of the desktop program: its
    options from the registry store in `registry`, no display needed, its
    run-time folder in `work`."""
    return dict(os.environ, QUORVEL_REGISTRY=registry, QT_QPA_PLATFORM="offscreen",
                XDG_RUNTIME_DIR=work)


def run_quorvel(quorvel, work, registry, timeout=120):
    """Runs the desktop program unattended (it starts its run five seconds
    after opening and ends itself after the run), prints what it wrote and
    raises when it ends with a failure."""
    run = subprocess.run([quorvel], env=quorvel_environment(registry, work), cwd=work,
                         timeout=timeout, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    print(run.stdout)
    if run.returncode != 0:
        raise RuntimeError("Quorvel ended with %d" % run.returncode)
