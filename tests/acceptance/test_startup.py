"""The start-up of tolinfo.exe: the daemon directory and its tolumad.cfg,
where each setting can be given and which one wins, and the steps whose
failure stops the tool before it does anything."""

import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import harness
from console import BANNER

STOPPED = BANNER + "Bad end: Impossible to get TOLUMA_DIR\n"
RESET = '>>>>>>>>> LOG VARS RESET USING PREF, LOGLEVEL="{}"'
ENTERING = "clean_dir: Entering"


class StartupTest(harness.InstallTestCase):

    def trace(self):
        with open(self.path("log", "tolinfo5.lg1"), "rb") as f:
            return f.read().decode("latin-1")

    def write(self, text, *parts):
        with open(self.path(*parts), "w") as f:
            f.write(text)

    def test_where_the_trace_level_comes_from(self):
        """tolumad.cfg, then tolinfo5.prf in the daemon directory, then the
        environment: the later source in this list wins."""
        cases = (
            ("tolumad.cfg alone", None, {}, "60"),
            ("the preference file over tolumad.cfg", "TOLINFO5LOGLEVEL '50'\n", {}, "50"),
            ("the environment over both", "TOLINFO5LOGLEVEL '50'\n",
             {"TOLINFO5LOGLEVEL": "20"}, None),
        )
        self.write("PORT_NUMBER '617'\nTOLINFO5LOGLEVEL '60'\n", "tolumad", "tolumad.cfg")
        for name, prefs, env, level in cases:
            with self.subTest(name):
                prf = self.path("tolumad", "tolinfo5.prf")
                if prefs is None:
                    if os.path.exists(prf):
                        os.remove(prf)
                else:
                    self.write(prefs, "tolumad", "tolinfo5.prf")
                log = self.path("log", "tolinfo5.lg1")
                if os.path.exists(log):
                    os.remove(log)
                r = self.run_tolinfo(env=env)
                self.assertEqual(0, r.returncode, r.stdout + r.stderr)
                trace = self.trace()
                if level is None:
                    self.assertNotIn("LOG VARS RESET", trace)
                else:
                    self.assertIn(RESET.format(level), trace)
                self.assertEqual(level == "60", ENTERING in trace)

    def test_a_syntax_error_in_tolumad_cfg_does_not_stop_the_run(self):
        self.write("A 'kept'\nTOLINFO5LOGLEVEL 60\nB 'never read'\n", "tolumad", "tolumad.cfg")
        r = self.run_tolinfo(env={"TOLINFO5LOGLEVEL": "50"})
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        trace = self.trace()
        self.assertIn("loadqmxlist: Loadqmxlist: Propriete: A, Valeur: kept", trace)
        self.assertIn("loadqmxlist: Warning ! Error in configuration file", trace)
        self.assertNotIn("never read", trace)

    def test_fatal_steps_stop_the_tool(self):
        """Each case makes one step of the start-up fail; the tool says so
        and ends with status 1, and the trace, once it exists, shows where."""
        long_dir = "C:\\" + "d" * 247   # 250 characters
        no_room_for_cfg = {"TOLUMAD_DIR": "C:\\" + "d" * 245,   # 248 characters
                           "TOLINFO5APPLIC": "", "TOLINFO5PATH": ""}
        cases = (
            ("installation directory too long for the daemon directory",
             {"TOLUMA_DIR": "C:\\" + "i" * 249}, None, None, None),
            ("daemon directory too long for the configuration file name",
             {"TOLUMAD_DIR": long_dir}, None, None, None),
            ("log directory unusable", {}, "log is a file", None, None),
            ("daemon directory too long for tolumad.cfg", no_room_for_cfg, None, None,
             ["qmx_inienv2 [L468]: Bad end"]),
            ("ADMINSERVER too long", {}, None, "ADMINSERVER '" + "a" * 256 + "'\n",
             ["loadqmxvars [L113]: Bad end", "qmx_inienv2 [L471]: Bad end"]),
        )
        for name, env, log_file, cfg, traced in cases:
            with self.subTest(name):
                shutil.rmtree(self.root)
                shutil.copytree(os.path.join(harness.FIXTURES, self.fixture), self.root)
                if log_file:
                    shutil.rmtree(self.path("log"))
                    self.write(log_file, "log")
                if cfg:
                    self.write(cfg, "tolumad", "tolumad.cfg")
                r = self.run_tolinfo(env=env)
                self.assertEqual(1, r.returncode, r.stdout + r.stderr)
                self.assertEqual(STOPPED, r.stdout)
                trace_file = self.path("log", "tolinfo5.lg1")
                if traced:
                    lines = [line.split(") ", 1)[1] for line in self.trace().split("\r\n")
                             if " E2011" in line]
                    self.assertEqual(traced, lines)
                else:
                    self.assertFalse(os.path.isfile(trace_file))


class CurrentDriveTest(harness.InstallTestCase):
    """Paths that begin with a separator lie on the current drive. The run's
    working directory is on C:, the Wine prefix's own drive, so nothing is
    read from or left in this machine's root; what the test puts in the root
    of C: it removes."""

    def setUp(self):
        super().setUp()
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        self.cwd = tempfile.mkdtemp(prefix="tolinfo-cwd-", dir=drive_c)
        self.addCleanup(shutil.rmtree, self.cwd, ignore_errors=True)
        self.cfg = os.path.join(drive_c, "tolumad.cfg")
        self.assertFalse(os.path.exists(self.cfg), "left by someone else: not touched")
        self.addCleanup(lambda: os.path.exists(self.cfg) and os.remove(self.cfg))

    def test_an_empty_tolumad_dir_names_the_root_of_the_current_drive(self):
        with open(self.cfg, "w") as f:
            f.write("TOLINFO5LOGLEVEL '60'\n")
        r = self.run_tolinfo(env={"TOLUMAD_DIR": ""}, cwd=self.cwd)
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        with open(self.path("log", "tolinfo5.lg1"), "rb") as f:
            self.assertIn(RESET.format("60").encode(), f.read())


# Runs a program under Wine with a directory of its own in place of
# /etc/default, in a private mount namespace, on a copy of the Wine prefix
# whose server is started and stopped there: no other process sees the file.
# Arguments: the repository, the directory, the program.
PRIVATE_ETC_RUN = r"""
mount --bind "$2" /etc/default || exit 97
source "$1/scripts/wine-env.sh"
$PIN "$WINESERVER" -p </dev/null >/dev/null 2>&1
$PIN "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
$PIN "$WINE" "$3"
rc=$?
"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w 2>/dev/null
exit $rc
"""


class DefaultsFileTest(harness.InstallTestCase):
    """"/etc/default/tolumad" names the daemon directory. Under Wine a path
    that begins with "/" is this machine's own file whatever the current
    drive, so the run gets a private /etc/default."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("a private mount namespace needs root and unshare")
        self.prefix = os.path.join(self.tmp, "wineprefix")
        subprocess.run(["cp", "-a", os.environ["WINEPREFIX"], self.prefix], check=True)

    def test_first_word_of_the_file_is_the_daemon_directory(self):
        machine_file = "/etc/default/tolumad"
        existed = os.path.exists(machine_file)
        daemon = os.path.join(self.tmp, "daemon")
        os.makedirs(daemon)
        with open(os.path.join(daemon, "tolumad.cfg"), "w") as f:
            f.write("TOLINFO5LOGLEVEL '60'\n")
        etc = os.path.join(self.tmp, "etc-default")
        os.makedirs(etc)
        with open(os.path.join(etc, "tolumad"), "w") as f:
            f.write(f"  {harness.win_path(daemon)}   more words\nnext line\n")
        os.makedirs(self.path("bin"))
        shutil.copy(os.path.join(harness.BIN_DIR, "chkqmx.exe"), self.path("bin", "chkqmx.exe"))

        env = harness.clean_env({"TOLUMA_DIR": self.win_root, "WINEPREFIX": self.prefix})
        with tempfile.TemporaryFile() as err:
            proc = subprocess.run(
                ["unshare", "-m", "--propagation", "private", "bash", "-c", PRIVATE_ETC_RUN,
                 "run", harness.REPO_DIR, etc, harness.TOLINFO_EXE],
                input=b"y\n", stdout=subprocess.PIPE, stderr=err, env=env, cwd=self.tmp,
                timeout=harness.RUN_TIMEOUT)
            err.seek(0)
            harness.record_run("tolinfo.exe", proc.returncode, err.read().decode("latin-1"))
        self.assertEqual(0, proc.returncode, proc.stdout)
        self.assertEqual(existed, os.path.exists(machine_file))

        with open(self.path("log", "tolinfo5.lg1"), "rb") as f:
            self.assertIn(RESET.format("60").encode(), f.read())
        archives = [n for n in os.listdir(self.path("tmp")) if n.startswith("TOLINFO_")]
        self.assertEqual(1, len(archives), archives)
        with tarfile.open(self.path("tmp", archives[0])) as tar:
            report = tar.extractfile("tolinfo/chkqmx.txt").read().decode("latin-1")
        self.assertIn(f"chkqmx: TOLUMAD_DIR={harness.win_path(daemon)}\r\n", report)


if __name__ == "__main__":
    unittest.main()
