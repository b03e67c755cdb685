"""Runs tolinfo.exe under Wine on a fresh installation tree.

Each test gets its own copy of tests/fixtures/install in a temporary directory
and a clean environment: no TOLUMA_DIR, no TOLINFO5* or other product setting
unless the test gives it.
"""

import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import threading
import unittest
from dataclasses import dataclass

REPO_DIR = os.environ.get("TOLINFO_REPO_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BIN_DIR = os.environ.get("TOLINFO_BIN_DIR") or os.path.join(REPO_DIR, "build", "bin")
WINE_RUN = os.environ.get("WINE_RUN") or os.path.join(REPO_DIR, "scripts", "wine-run.sh")
FIXTURES = os.path.join(REPO_DIR, "tests", "fixtures")
TOLINFO_EXE = os.path.join(BIN_DIR, "tolinfo.exe")
# tolinfo.exe with the seams that tests/helpers/tolinfotest.cpp describes.
TOLINFOTEST_EXE = os.path.join(BIN_DIR, "seams", "tolinfo.exe")

# Settings of the product that must not leak from the caller's environment.
PRODUCT_SETTINGS = ("TOLUMA_DIR", "TOLUMAD_DIR", "MAX_LOGSIZE", "USE_DISK_DRIVE", "MCHK",
                    "TOL_LANG", "NLHOME", "FSUDIR", "GUIDIR")

RUN_TIMEOUT = 120


def win_path(path):
    """The Windows form of a Linux path inside Wine (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in PRODUCT_SETTINGS and not k.startswith(("TOLINFO5", "QMX_"))}
    env.update(extra or {})
    return env


# The program runs of the test under way, for its failure messages: a list
# per test, set by InstallTestCase.setUp.
_runs = []


def record_run(name, returncode, stderr):
    """Notes a run of the program name for the failure messages of the test
    under way (run_exe does it for its own runs)."""
    _runs.append((name, returncode, stderr))


def describe_runs(runs):
    """Each run's exit status and standard error (Wine's own messages among
    it): a start that never happened shows there, apart from our faults."""
    parts = []
    for name, returncode, stderr in runs:
        parts.append(f"--- {name}: exit status {returncode}, standard error:\n"
                     + (stderr.rstrip("\n") if stderr.strip() else "(empty)"))
    return "\n".join(parts)


class RunFailure(AssertionError):
    """A failed check whose message ends with the test's program runs."""
    runs = ()

    def __str__(self):
        text = super().__str__()
        return text + "\n" + describe_runs(self.runs) if self.runs else text


@dataclass
class Result:
    returncode: int
    stdout: str      # console text with the CR of each line end removed
    stdout_raw: bytes
    stderr: str


def run_exe(exe, args=(), env=None, stdin=b"", cwd=None, timeout=RUN_TIMEOUT):
    """Runs a Windows program under Wine. Standard error goes through a file:
    a pipe can be inherited by Wine's background services and never close."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.run([WINE_RUN, exe, *args], input=stdin, stdout=subprocess.PIPE,
                              stderr=err, env=env, cwd=cwd, timeout=timeout)
        err.seek(0)
        stderr = err.read().decode("latin-1")
    raw = proc.stdout
    record_run(os.path.basename(exe), proc.returncode, stderr)
    return Result(proc.returncode, raw.decode("latin-1").replace("\r\n", "\n"), raw, stderr)


class InstallTestCase(unittest.TestCase):
    """A test with a fresh installation tree in self.root (Linux path) and
    self.win_root (the same directory as tolinfo sees it)."""

    fixture = "install"

    def setUp(self):
        # Every failure message of the test ends with its program runs.
        global _runs
        _runs = []
        self.failureException = type("RunFailure", (RunFailure,), {"runs": _runs})
        self.tmp = tempfile.mkdtemp(prefix="tolinfo-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.root = os.path.join(self.tmp, "toluma")
        shutil.copytree(os.path.join(FIXTURES, self.fixture), self.root)
        os.makedirs(os.path.join(self.root, "tmp"), exist_ok=True)
        self.win_root = win_path(self.root)

    def path(self, *parts):
        return os.path.join(self.root, *parts)


    def trace(self):
        """The run's trace file, log\\tolinfo5.lg1, as text."""
        with open(self.path("log", "tolinfo5.lg1"), "rb") as f:
            return f.read().decode("latin-1")

    def run_tolinfo(self, answer=b"n\n", env=None, toluma_dir=True, cwd=None, exe=TOLINFO_EXE):
        """Runs tolinfo.exe (or exe) with TOLUMA_DIR set to the tree (unless
        told not to) and the answer text on standard input."""
        extra = dict(env or {})
        if toluma_dir:
            extra.setdefault("TOLUMA_DIR", self.win_root)
        if isinstance(answer, str):
            answer = answer.encode()
        return run_exe(exe, env=clean_env(extra), stdin=answer, cwd=cwd or self.tmp)

    def pause_settings(self, at_bytes):
        """The settings that make the seams' tolinfo.exe pause the first time
        a file it packs is read beyond at_bytes, and the file whose presence
        shows the pause (deleting it resumes the run)."""
        marker = os.path.join(self.tmp, "paused")
        return {"TOLINFOTEST_PAUSE_AT": str(at_bytes),
                "TOLINFOTEST_PAUSE_FILE": win_path(marker)}, marker

    def run_paused(self, at_bytes, action, **kwargs):
        """Runs the seams' tolinfo.exe as run_tolinfo does (kwargs), pausing
        it the first time a file it packs is read beyond at_bytes; action()
        is called while the run waits there, and the run then goes on.
        Returns the run's result; fails when the run never paused."""
        settings, marker = self.pause_settings(at_bytes)
        ended = threading.Event()
        outcome = []

        def act_while_paused():
            while not os.path.exists(marker):
                if ended.wait(0.01):
                    return
            try:
                action()
                outcome.append(None)
            except BaseException as e:  # reported by the test's own thread
                outcome.append(e)
            finally:
                os.unlink(marker)

        actor = threading.Thread(target=act_while_paused)
        actor.start()
        try:
            result = self.run_tolinfo(env={**kwargs.pop("env", {}), **settings},
                                      exe=TOLINFOTEST_EXE, **kwargs)
        finally:
            ended.set()
            actor.join()
        self.assertTrue(outcome, f"the run paused beyond {at_bytes} bytes:\n{result.stdout}")
        if outcome[0] is not None:
            raise outcome[0]
        return result

    def run_while_shrinking(self, big, size, **kwargs):
        """Writes size bytes into the file big, then runs the seams'
        tolinfo.exe as run_paused does (kwargs), cutting big to 1000 bytes
        once its packing has read 4 MiB of it."""
        with open(big, "wb") as f:
            f.write(b"L" * size)
        return self.run_paused(4 * 1024 * 1024, lambda: os.truncate(big, 1000), **kwargs)


# Runs a program under Wine on the prefix WINEPREFIX names, with a server of
# its own, started and stopped there. Arguments: the repository, the program,
# then those of the lines run before (which precede this text).
OWN_SERVER_RUN = r"""
source "$1/scripts/wine-env.sh"
$PIN "$WINESERVER" -p </dev/null >/dev/null 2>&1
$PIN "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
$PIN "$WINE" "$2"
rc=$?
"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w 2>/dev/null
exit $rc
"""


def run_on_own_server(launcher, env, stdin, cwd, before="", args=()):
    """Runs tolinfo.exe through launcher (a command that runs what follows
    it: a private mount namespace, another user) with a Wine server of its
    own; before holds shell lines run first, given args as "$3" onwards.
    Returns the completed process, its standard error noted for the test's
    failure messages."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.run(
            [*launcher, "bash", "-c", before + OWN_SERVER_RUN, "run", REPO_DIR, TOLINFO_EXE,
             *args], input=stdin, stdout=subprocess.PIPE, stderr=err, env=env, cwd=cwd,
            timeout=RUN_TIMEOUT)
        err.seek(0)
        record_run("tolinfo.exe", proc.returncode, err.read().decode("latin-1"))
    return proc


def snapshot(top):
    """Everything under top, links not followed: relative path -> file bytes,
    "dir", or "link -> target"."""
    tree = {}
    for here, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(here, name)
            rel = os.path.relpath(path, top)
            if os.path.islink(path):
                tree[rel] = "link -> " + os.readlink(path)
            elif os.path.isdir(path):
                tree[rel] = "dir"
            else:
                with open(path, "rb") as f:
                    tree[rel] = f.read()
    return tree


def run_record(archive_path):
    """The run record tolinfo/runinfo.json of a final archive, parsed."""
    with tarfile.open(archive_path) as tar:
        return json.loads(tar.extractfile("tolinfo/runinfo.json").read().decode("utf-8"))
