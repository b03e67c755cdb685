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
from test_run import RegistryState

STOP_LINE = "Bad end: Impossible to get TOLUMA_DIR"
RESET = '>>>>>>>>> LOG VARS RESET USING PREF, LOGLEVEL="{}"'
ENTERING = "clean_dir: Entering"


class StartupTest(harness.InstallTestCase):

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

    def assert_stopped(self, r, location, *words):
        """The start-up stopped: the banner, the stop line, then the reason
        line naming what to look at and ending with the location; status 1."""
        self.assertEqual(1, r.returncode, r.stdout + r.stderr)
        self.assertTrue(r.stdout.startswith(BANNER), r.stdout)
        lines = r.stdout[len(BANNER):].splitlines()
        self.assertEqual(2, len(lines), r.stdout)
        self.assertEqual(STOP_LINE, lines[0])
        self.assertTrue(lines[1].endswith(f" (location {location})"), lines[1])
        for word in words:
            self.assertIn(word, lines[1])

    def fresh_installation(self):
        shutil.rmtree(self.root)
        shutil.copytree(os.path.join(harness.FIXTURES, self.fixture), self.root)

    def test_fatal_steps_stop_the_tool(self):
        """Each case makes one step of the start-up fail; the tool says so
        and why, and ends with status 1, and the trace, once it exists, shows
        where."""
        # An existing installation directory too long for its daemon
        # directory, on the Wine prefix's own drive (Linux names are at most
        # 255 characters long).
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        long_install = os.path.join(drive_c, "i" * 249)
        os.mkdir(long_install)
        self.addCleanup(os.rmdir, long_install)
        long_dir = "C:\\" + "d" * 247   # 250 characters
        no_room_for_cfg = {"TOLUMAD_DIR": "C:\\" + "d" * 245,   # 248 characters
                           "TOLINFO5APPLIC": "", "TOLINFO5PATH": ""}
        cases = (
            ("installation directory too long for the daemon directory",
             {"TOLUMA_DIR": "C:\\" + "i" * 249}, None, None, None, 285, "TOLUMAD_DIR"),
            ("daemon directory too long for the configuration file name",
             {"TOLUMAD_DIR": long_dir}, None, None, None, 327, "TOLUMAD_DIR"),
            ("log directory unusable", {}, "log is a file", None, None, 316, "log"),
            ("daemon directory too long for tolumad.cfg", no_room_for_cfg, None, None,
             ["qmx_inienv2 [L468]: Bad end"], 468, "tolumad.cfg"),
            ("ADMINSERVER too long", {}, None, "ADMINSERVER '" + "a" * 256 + "'\n",
             ["loadqmxvars [L113]: Bad end", "qmx_inienv2 [L471]: Bad end"], 113, "ADMINSERVER"),
        )
        for name, env, log_file, cfg, traced, location, word in cases:
            with self.subTest(name):
                self.fresh_installation()
                if log_file:
                    shutil.rmtree(self.path("log"))
                    self.write(log_file, "log")
                if cfg:
                    self.write(cfg, "tolumad", "tolumad.cfg")
                r = self.run_tolinfo(env=env)
                self.assert_stopped(r, location, word)
                trace_file = self.path("log", "tolinfo5.lg1")
                if traced:
                    lines = [line.split(") ", 1)[1] for line in self.trace().split("\r\n")
                             if " E2011" in line]
                    self.assertEqual(traced, lines)
                else:
                    self.assertFalse(os.path.isfile(trace_file))

    def test_the_reason_names_the_setting_or_file_to_look_at(self):
        """Failures an administrator meets, each from the input that causes
        it: the reason line names what to look at, and nothing is created
        in the installation."""
        missing = self.path("no-such-dir")
        cases = (
            ("a long GUIDIR", {"GUIDIR": "G:\\" + "g" * 256}, (), 203, "GUIDIR"),
            ("a directory of 300 characters in TOLINFO5PATH",
             {"TOLINFO5PATH": "C:\\a;C:\\" + "p" * 297}, (), 343, "TOLINFO5PATH"),
            ("a QMX_HOSTNAME of 300 characters",
             {"QMX_HOSTNAME": "h" * 300, "STRIP_DOMAIN": "1"}, (), 404, "QMX_HOSTNAME"),
            ("a QMX_HOSTNAME of 255 Cyrillic letters",
             {"QMX_HOSTNAME": "Ж" * 255, "STRIP_DOMAIN": "1"}, (), 404, "QMX_HOSTNAME"),
            ("a host too long in admin.cfg", {},
             # admin.cfg is read after a tolumad.cfg read to its end.
             ((("tolumad", "tolumad.cfg"), "PORT_NUMBER '617'\n"),
              (("tolumad", "admin.cfg"), "a" * 255 + ":617\n")), 139, "admin.cfg"),
            ("a LANG too long in the user profile", {"LOGNAME": "alice"},
             ((("toluma", "usrperm"), "NOM alice LANG " + "L" * 31 + " }\n"),), 130, "usrperm"),
            ("a missing installation directory", {"TOLUMA_DIR": harness.win_path(missing)},
             (), 452, "TOLUMA_DIR"),
            ("an installation directory that is a file",
             {"TOLUMA_DIR": harness.win_path(missing)}, ((("no-such-dir",), "a file\n"),), 452,
             "TOLUMA_DIR"),
        )
        for name, env, files, location, word in cases:
            with self.subTest(name):
                self.fresh_installation()
                for parts, text in files:
                    os.makedirs(os.path.dirname(self.path(*parts)), exist_ok=True)
                    self.write(text, *parts)
                before = harness.snapshot(self.root)
                r = self.run_tolinfo(env=env)
                self.assert_stopped(r, location, word)
                self.assertFalse(os.path.exists(self.path("tolinfo")))
                if location == 452:
                    self.assertEqual(before, harness.snapshot(self.root))


    def drive_c_dir(self, length, letter="k"):
        """An existing directory on the Wine prefix's drive C: whose Windows
        path has length characters; removed after the test."""
        path = os.path.join(os.environ["WINEPREFIX"], "drive_c", letter * (length - 3))
        os.mkdir(path)
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        return "C:\\" + letter * (length - 3)

    def test_every_reachable_stop_is_named_with_its_location(self):
        """The stops the start-up can reach that the tests above do not:
        each from the input that causes it, with the reason line that names
        it. Limits count characters as the system does, whatever the bytes:
        a registry value of 253 Cyrillic letters (503 bytes) is no value too
        long, it only names no directory."""
        daemon = self.path("tolumad")
        cases = (
            ("a registry value of 254 characters", {}, "C:\\" + "r" * 251, None, None, 88,
             "253 characters"),
            ("a registry value of 253 Cyrillic letters", {}, "C:\\" + "Ж" * 250, None, None,
             452, "TOLUMA_DIR"),
            ("TOLUMA_DIR past the system's path limit", {"TOLUMA_DIR": "C:\\" + "x" * 300},
             None, None, None, 92, "259 characters"),
            ("TOLUMA_DIR of 200 emoji", {"TOLUMA_DIR": "C:\\" + "\U0001F600" * 200},
             None, None, None, 92, "259 characters"),
            ("an installation too long for its tolumad directory", {}, None, 245, None, 451,
             "TOLUMAD_DIR"),
            ("an application name too long", {"TOLINFO5APPLIC": "a" * 300}, None, None, None,
             193, "TOLINFO5DIR"),
            ("an application directory too long for its search path",
             {"TOLINFO5DIR": "C:\\" + "d" * 255}, None, None, None, 228, "TOLINFO5PATH"),
            ("GUIDIR too long for the image search path", {"GUIDIR": "G:\\" + "g" * 250},
             None, None, None, 242, "GUIDIR"),
            ("an installation too long for its log directory",
             {"TOLUMAD_DIR": harness.win_path(daemon), "TOLINFO5DIR": "C:\\a",
              "TOLINFO5PATH": "C:\\a", "FSUDIR": "C:\\a"}, None, 252, None, 177, "251"),
            ("TOLINFO5CONF too long", {}, None, None,
             "TOLINFO5CONF '" + "c" * 260 + "'\n", 103, "TOLINFO5CONF"),
            ("an installation too long for the packet trace",
             {"TOLUMAD_DIR": harness.win_path(daemon), "TOLINFO5PATH": "C:\\a",
              "TOLINFO5DEBUG": "1", "QMX_PKT_DEBUG": "1"}, None, 242, None, 497,
             "QMX_PKT_DEBUG"),
        )
        for name, env, registry, install_length, cfg, location, word in cases:
            with self.subTest(name):
                self.fresh_installation()
                env = dict(env)
                if cfg:
                    self.write(cfg, "tolumad", "tolumad.cfg")
                if install_length:
                    env["TOLUMA_DIR"] = self.drive_c_dir(install_length)
                if registry is None:
                    r = self.run_tolinfo(env=env)
                else:
                    with RegistryState({"64": registry}):
                        r = self.run_tolinfo(env=env, toluma_dir=False)
                self.assert_stopped(r, location, word)
                self.assertFalse(os.path.exists(self.path("tolinfo")))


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
        self.assertIn(RESET.format("60"), self.trace())


# A directory of its own ("$3") in place of /etc/default, in a private mount
# namespace, on a copy of the Wine prefix whose server runs there: no other
# process sees the file.
PRIVATE_ETC = 'mount --bind "$3" /etc/default || exit 97\n'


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
        proc = harness.run_on_own_server(["unshare", "-m", "--propagation", "private"], env,
                                         b"y\n", self.tmp, before=PRIVATE_ETC, args=(etc,))
        self.assertEqual(0, proc.returncode, proc.stdout)
        self.assertEqual(existed, os.path.exists(machine_file))

        self.assertIn(RESET.format("60"), self.trace())
        archives = [n for n in os.listdir(self.path("tmp")) if n.startswith("TOLINFO_")]
        self.assertEqual(1, len(archives), archives)
        with tarfile.open(self.path("tmp", archives[0])) as tar:
            report = tar.extractfile("tolinfo/chkqmx.txt").read().decode("latin-1")
        self.assertIn(f"chkqmx: TOLUMAD_DIR={harness.win_path(daemon)}\r\n", report)


if __name__ == "__main__":
    unittest.main()
