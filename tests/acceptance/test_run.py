"""The collection run up to its packing steps: console texts, the reports in
the information directory, where the installation directory comes from, the
question, and the clearing of an earlier run's information directory."""

import os
import re
import select
import stat
import subprocess
import tarfile
import tempfile
import time
import unittest

import harness
from console import BANNER, PROMPT, head, locations, question, stopped

REG_KEY = r"HKLM\SOFTWARE\Toluma\Toluma\5.0"
REG_TOP = r"HKLM\SOFTWARE\Toluma"
PROCESS_HEADER = b"PID        PPID        NBTHREADS        PROCNAME\r\n"
# What Wine's default Windows version (7 SP1 workstation) yields.
WINE_DEFAULT_VERSION = b"Professional Service Pack 1 (Build 7601)"
NO_INSTALLATION = ("No installation directory is set: TOLUMA_DIR is not set and the registry "
                   "value PATH of HKEY_LOCAL_MACHINE\\SOFTWARE\\Toluma\\Toluma\\5.0 cannot be read "
                   "from the 64-bit or the 32-bit registry view")
NO_DIRECTORY = ("The installation directory named by TOLUMA_DIR (or, when that is not set, by "
                "the registry value PATH of HKEY_LOCAL_MACHINE\\SOFTWARE\\Toluma\\Toluma\\5.0) "
                "does not exist or is not a directory")
LANGUAGE_UNREAD = ("The user's language cannot be read: a LANG or CHARSET value of the user's "
                   "entry in the user profile usrperm (in FSUDIR, else in the installation's "
                   "toluma directory) is longer than 30 characters, or that directory is longer "
                   "than 250 characters")
HOLDFILE_EXE = os.path.join(harness.BIN_DIR, "holdfile.exe")


def reg(*args):
    return harness.run_exe("reg", args, env=harness.clean_env())


class RegistryState:
    """Sets the product's registry value PATH in each registry view ("64" and
    "32": a 32-bit installer writes the 32-bit one), or removes the key where
    a view has no value, for one test, and puts the machine back as it was."""

    VIEWS = ("64", "32")

    def __init__(self, values):
        self.values = values

    def __enter__(self):
        self.saved = {view: self._state(view) for view in self.VIEWS}
        for view in self.VIEWS:
            self._set(view, self.values.get(view))
        return self

    def __exit__(self, *exc):
        for view in self.VIEWS:
            top_existed, key_existed, value = self.saved[view]
            self._set(view, value)
            if key_existed and value is None:
                reg("add", REG_KEY, "/f", "/reg:" + view)
            if not top_existed:
                reg("delete", REG_TOP, "/f", "/reg:" + view)
        return False

    @staticmethod
    def _state(view):
        flag = "/reg:" + view
        old = reg("query", REG_KEY, "/v", "PATH", flag)
        match = re.search(r"PATH\s+REG_\w+\s+(.*)", old.stdout)
        value = match.group(1).strip() if old.returncode == 0 and match else None
        return (reg("query", REG_TOP, flag).returncode == 0,
                reg("query", REG_KEY, flag).returncode == 0, value)

    @staticmethod
    def _set(view, value):
        flag = "/reg:" + view
        if value is None:
            reg("delete", REG_KEY, "/f", flag)
        else:
            r = reg("add", REG_KEY, "/v", "PATH", "/t", "REG_SZ", "/d", value, "/f", flag)
            assert r.returncode == 0, r.stdout


class Interactive:
    """tolinfo.exe with its standard input and output on pipes, driven as a
    person types: each answer is written only once the prompt has shown."""

    def __init__(self, test, timeout=60):
        self.timeout = timeout
        self.err = tempfile.TemporaryFile()
        test.addCleanup(self.err.close)
        env = harness.clean_env({"TOLUMA_DIR": test.win_root})
        self.proc = subprocess.Popen([harness.WINE_RUN, harness.TOLINFO_EXE],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err, env=env, cwd=test.tmp)
        test.addCleanup(self._kill)
        self.out = b""

    def _kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            if not stream.closed:
                stream.close()

    def _read_some(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no progress; output so far: {self.out!r}")
        ready, _, _ = select.select([self.proc.stdout], [], [], left)
        if not ready:
            return True
        chunk = os.read(self.proc.stdout.fileno(), 4096)
        self.out += chunk
        return bool(chunk)

    def wait_prompt(self, count):
        """Reads until the prompt has shown count times in all."""
        deadline = time.monotonic() + self.timeout
        while self.out.count(PROMPT.encode()) < count:
            if not self._read_some(deadline):
                raise AssertionError(f"output ended before prompt {count}: {self.out!r}")

    def answer(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def finish(self):
        """Closes standard input, reads to the end; returns (code, text)."""
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        deadline = time.monotonic() + self.timeout
        while self._read_some(deadline):
            pass
        code = self.proc.wait(timeout=self.timeout)
        self.err.seek(0)
        harness.record_run("tolinfo.exe", code, self.err.read().decode("latin-1"))
        return code, self.out.decode("latin-1").replace("\r\n", "\n")


class RunTest(harness.InstallTestCase):

    def expected_until_question(self, win_root=None):
        return head(win_root or self.win_root)

    def final_archive_path(self):
        """The run's final archive in tmp."""
        names = [n for n in os.listdir(self.path("tmp")) if re.fullmatch(r"TOLINFO_.*\.tar", n)]
        self.assertEqual(1, len(names), names)
        return self.path("tmp", names[0])

    def final_archive(self):
        """Members of the run's final archive in tmp, by name."""
        members = {}
        with tarfile.open(self.final_archive_path()) as tar:
            for m in tar.getmembers():
                members[m.name] = tar.extractfile(m).read() if m.isfile() else None
        return members

    def test_console_reports_and_exit_status(self):
        r = self.run_tolinfo(answer=b"n\n")
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertTrue(r.stdout.startswith(self.expected_until_question()), r.stdout)
        self.assertIn(question(), r.stdout)
        self.assertEqual(1, r.stdout.count(PROMPT))
        # Every line end on the console is CR LF.
        self.assertNotRegex(r.stdout_raw, rb"[^\r]\n")

        members = self.final_archive()
        self.assertEqual(WINE_DEFAULT_VERSION, members["tolinfo/sysversion.txt"])
        self.assertNotIn("tolinfo/chkqmx.txt", members)

        report = members["tolinfo/process.txt"]
        self.assertEqual(PROCESS_HEADER, report[:50])
        rows = report[50:]
        self.assertTrue(rows.endswith(b"\r\n"))
        row_re = re.compile(rb"(-?\d+) *(-?\d+) *(-?\d+) *(.+?) *")
        names = []
        for row in rows[:-2].split(b"\r\n"):
            self.assertNotIn(b"\n", row)
            m = row_re.fullmatch(row)
            self.assertIsNotNone(m, row)
            self.assertEqual(b"", row[:45].replace(b" ", b"").strip(b"-0123456789"), row)
            for col in (0, 15, 30):
                self.assertRegex(row[col:col + 15], rb"^-?\d+ *$", row)
            names.append(m.group(4))
        self.assertEqual(1, names.count(b"tolinfo.exe"), names)

    def test_installation_directory_from_either_registry_view(self):
        other = self.path("other-installation")
        os.makedirs(other)
        # (case, PATH by registry view, the view that gives the directory)
        cases = [
            ("32-bit view only, as a 32-bit installer writes it", {"32": self.win_root}, "32-bit"),
            ("64-bit view only", {"64": self.win_root}, "64-bit"),
            ("both, different paths: the 64-bit view wins",
             {"64": self.win_root, "32": harness.win_path(other)}, "64-bit"),
        ]
        for name, values, view in cases:
            with self.subTest(name):
                for leftover in os.listdir(self.path("tmp")):
                    os.remove(self.path("tmp", leftover))
                with RegistryState(values):
                    r = self.run_tolinfo(toluma_dir=False, env={"TOLINFO5LOGLEVEL": "30"})
                self.assertEqual(0, r.returncode, r.stdout + r.stderr)
                self.assertTrue(r.stdout.startswith(self.expected_until_question()), r.stdout)
                self.assertIn("tolinfo/sysversion.txt", self.final_archive())
                self.assertEqual({"directory": self.win_root, "source": "registry",
                                  "registry_view": view},
                                 harness.run_record(self.final_archive_path())["installation"])
                self.assertIn(f"Installation directory {self.win_root} read from the {view} "
                              "registry view", self.trace())
                self.assertFalse(os.listdir(other))

    def test_registry_value_naming_no_directory(self):
        missing = self.path("moved-away")
        with RegistryState({"64": harness.win_path(missing)}):
            r = self.run_tolinfo(toluma_dir=False)
        self.assertEqual(1, r.returncode)
        self.assertEqual(stopped(NO_DIRECTORY, 452), r.stdout)
        self.assertFalse(os.path.exists(missing))

    def test_no_installation_directory(self):
        before = harness.snapshot(self.tmp)
        with RegistryState({}):
            r = self.run_tolinfo(toluma_dir=False)
        self.assertEqual(1, r.returncode)
        self.assertEqual(stopped(NO_INSTALLATION, 61), r.stdout)
        self.assertEqual(before, harness.snapshot(self.tmp))

    def test_user_profile_value_too_long_stops_the_start_up(self):
        os.makedirs(self.path("toluma"))
        with open(self.path("toluma", "usrperm"), "w") as f:
            f.write("NOM alice LANG " + "L" * 31 + " CHARSET latin1 }\n")
        r = self.run_tolinfo(env={"LOGNAME": "alice"})
        self.assertEqual(1, r.returncode)
        self.assertEqual(stopped(LANGUAGE_UNREAD, 130), r.stdout)
        self.assertFalse(os.path.exists(self.path("log", "tolinfo5.lg1")))
        self.assertFalse(os.path.exists(self.path("tolinfo")))

        # Thirty characters are accepted and the run completes.
        with open(self.path("toluma", "usrperm"), "w") as f:
            f.write("NOM alice LANG " + "L" * 30 + " }\n")
        r = self.run_tolinfo(env={"LOGNAME": "alice"})
        self.assertEqual(0, r.returncode, r.stdout)

    def test_question_answered_as_a_person_types(self):
        # (answers, each written after the prompt shows; None closes the input)
        cases = [
            ("empty answer asks again, then yes", ["\n", "yes please\n"], 2, True),
            ("upper-case Y", ["Y\n"], 1, True),
            ("blank before y is no", [" y\n"], 1, False),
            ("other word is no", ["maybe\n"], 1, False),
            ("end of input is no, asked once", [None], 1, False),
            ("empty answer then end of input", ["\n", None], 2, False),
        ]
        # The fixture has no network check program: a yes answer says so.
        missing = [f"The network check program {self.win_root}\\bin\\chkqmx.exe was not found"]
        for name, answers, prompts, yes in cases:
            with self.subTest(name):
                run = Interactive(self)
                for i, text in enumerate(answers, start=1):
                    run.wait_prompt(i)
                    if text is None:
                        run.proc.stdin.close()
                    else:
                        run.answer(text)
                code, out = run.finish()
                self.assertEqual(0, code, out)
                self.assertEqual(prompts, out.count(PROMPT), out)
                self.assertTrue(out.startswith(self.expected_until_question()), out)
                self.assertIn(question(prompts, network_check=yes,
                                       check_lines=missing if yes else ()), out)

    def test_piped_answers_are_read_line_by_line(self):
        """Answers written at once, as a script pipes them: each empty line
        asks again and the next line answers; nothing is thrown away."""
        cases = (
            ("two empty lines, then no", b"\r\n\r\nn\r\n", 3, "no"),
            ("an empty line, then yes", b"\ny\n", 2, "yes"),
            ("a lone CR ends a line too, then yes", b"\ry\n", 2, "yes"),
            ("an empty line, then the end of input", b"\n", 2, "end_of_input"),
        )
        for name, answers, prompts, recorded in cases:
            with self.subTest(name):
                for old in os.listdir(self.path("tmp")):
                    os.remove(self.path("tmp", old))
                r = self.run_tolinfo(answer=answers)
                self.assertEqual(0, r.returncode, r.stdout)
                self.assertEqual(prompts, r.stdout.count(PROMPT), r.stdout)
                archive = [n for n in os.listdir(self.path("tmp")) if n.endswith(".tar")]
                self.assertEqual(1, len(archive), archive)
                self.assertEqual(recorded,
                                 harness.run_record(self.path("tmp", archive[0]))["answer"])

    def test_leftover_information_directory_is_cleared(self):
        old = self.path("tolinfo")
        os.makedirs(os.path.join(old, "nested", "deeper"))
        for rel in ("old.txt", "readonly.txt", "nested/ro.txt", "nested/deeper/x.tar"):
            with open(os.path.join(old, rel), "w") as f:
                f.write("from an earlier run\n")
        for rel in ("readonly.txt", "nested/ro.txt", "nested/deeper/x.tar"):
            os.chmod(os.path.join(old, rel), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)

        r = self.run_tolinfo()
        self.assertEqual(0, r.returncode, r.stdout)
        members = self.final_archive()
        for name in ("old.txt", "readonly.txt", "nested"):
            self.assertNotIn("tolinfo/" + name, members)
        self.assertFalse([m for m in members if m.startswith("tolinfo/nested")], members)
        self.assertIn("tolinfo/sysversion.txt", members)
        self.assertIn("tolinfo/process.txt", members)

    def test_a_tmp_that_cannot_take_the_archive_stops_the_run_at_the_start(self):
        """tmp must be a directory, or be created as one: otherwise the run
        stops with exit status 1 before it clears or collects anything,
        naming tmp and what is wrong with it, instead of failing at its end.
        The earlier run's information directory stays as it was."""
        tmp = self.path("tmp")
        where = f"{self.win_root}\\tmp"
        cases = (
            ("a file", lambda: open(tmp, "w").close(),
             f"Impossible to use the directory {where}: it is a file, not a directory"),
            ("a link to a file", lambda: os.symlink(self.path("lang", "lang.default"), tmp),
             f"Impossible to use the directory {where}: it is a file, not a directory"),
            ("a link to a device", lambda: os.symlink("/dev/null", tmp),
             f"Impossible to use the directory {where}: it is a device, not a directory"),
            # Missing as the system sees it, and no directory can be made at
            # the name: a link that leads nowhere.
            ("missing and not creatable",
             lambda: os.symlink(os.path.join(self.tmp, "gone", "tmp"), tmp),
             f"Impossible to create the directory {where}: File already exists."),
        )
        leftover = self.path("tolinfo", "old.txt")
        os.makedirs(os.path.dirname(leftover))
        with open(leftover, "w") as f:
            f.write("from an earlier run\n")
        os.rmdir(tmp)
        for name, make, message in cases:
            with self.subTest(name):
                make()
                r = self.run_tolinfo()
                self.assertEqual(1, r.returncode, r.stdout)
                self.assertEqual(BANNER + locations(self.win_root) + message + "\n", r.stdout)
                self.assertEqual(["old.txt"], os.listdir(self.path("tolinfo")))
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "gone")))
                os.remove(tmp)

        # Missing and creatable: made, and the run completes.
        r = self.run_tolinfo()
        self.assertEqual(0, r.returncode, r.stdout)
        self.assertTrue(os.path.isdir(tmp) and not os.path.islink(tmp))
        self.final_archive_path()

    @unittest.skipUnless(os.path.exists(HOLDFILE_EXE), "holdfile.exe not built")
    def test_information_directory_that_cannot_be_cleared_stops_the_run(self):
        busy = self.path("tolinfo", "sub", "busy.txt")
        os.makedirs(os.path.dirname(busy))
        with open(busy, "w") as f:
            f.write("in use\n")
        with tempfile.TemporaryFile() as err:
            holder = subprocess.Popen([harness.WINE_RUN, HOLDFILE_EXE, harness.win_path(busy)],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                      env=harness.clean_env())
            try:
                self.assertEqual(b"held\r\n", holder.stdout.readline())
                r = self.run_tolinfo()
            finally:
                holder.stdin.close()
                holder.wait(timeout=60)
        self.assertEqual(1, r.returncode, r.stdout)
        self.assertEqual(BANNER + locations(self.win_root) +
                         f"Impossible to delete the directory {self.win_root}\\tolinfo\n",
                         r.stdout)
        self.assertTrue(os.path.exists(busy))
        trace = self.trace()
        # Each level of the removal reports its failure (a location code of an
        # earlier failure may show on the first line).
        loc = r"(?: \[L\d+\])?"
        self.assertRegex(trace, re.escape(" clean_dir") + loc + re.escape(
            f": Unable to erase file '{harness.win_path(busy)}'"))
        self.assertRegex(trace, re.escape(" clean_dir [L84]: Bad end..."))
        self.assertRegex(trace, re.escape(
            f" clean_dir: Unable to remove directory '{self.win_root}\\tolinfo\\sub'"))
        self.assertRegex(trace, re.escape(" clean_dir [L90]: Bad end..."))


if __name__ == "__main__":
    unittest.main()
