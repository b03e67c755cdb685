"""The network check after a yes answer: a check that never ends is stopped
at the time limit with everything it started, and a missing check program is
reported instead of being left to the command interpreter."""

import glob
import os
import re
import shutil
import signal
import tarfile
import unittest

import console
import harness

STUCKCHECK_EXE = os.path.join(harness.BIN_DIR, "stuckcheck.exe")
# Far longer than the check and its child take to start and print, even on a
# loaded machine (under a second measured on two busy CPUs).
LIMIT = 10


def processes_under(directory):
    """Ids of the processes whose command line names a path under directory
    (Wine shows a Windows program's command line in /proc)."""
    marker = harness.win_path(directory).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class NetworkCheckTest(harness.InstallTestCase):

    def setUp(self):
        super().setUp()
        self.addCleanup(self.kill_leftovers)

    def kill_leftovers(self):
        for pid in processes_under(self.root):
            os.kill(pid, signal.SIGKILL)

    def install_check(self, exe):
        os.makedirs(self.path("bin"))
        shutil.copy(exe, self.path("bin", "chkqmx.exe"))

    def run_with_yes(self, env=None):
        """A complete run answered yes: its result, archive name and the
        chkqmx.txt member with LF line ends."""
        result = self.run_tolinfo(answer=b"y\n", env=env)
        archives = glob.glob(self.path("tmp", "TOLINFO_*.tar"))
        self.assertEqual(len(archives), 1, result.stdout)
        with tarfile.open(archives[0]) as tar:
            output = tar.extractfile("tolinfo/chkqmx.txt").read().replace(b"\r\n", b"\n")
        return result, os.path.basename(archives[0]), output.decode("latin-1")

    def test_check_past_the_time_limit_is_ended_with_what_it_started(self):
        stop_line = f"The network check was stopped after {LIMIT} seconds"
        # What the check and its child print before they are stopped, in
        # either order.
        cases = (("check alone", {}, ["stuckcheck: check waiting"]),
                 ("check with a child", {"STUCKCHECK_CHILD": "1"},
                  ["stuckcheck: check waiting", "stuckcheck: child", "stuckcheck: child waiting"]))
        self.install_check(STUCKCHECK_EXE)
        for name, env, printed in cases:
            with self.subTest(name):
                env = dict(env, TOLINFO5CHKTIMEOUT=str(LIMIT))
                result, archive, output = self.run_with_yes(env)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(result.stdout, console.full(
                    self.win_root, archive, network_check=True, check_lines=[stop_line]))
                lines = output.splitlines()
                self.assertEqual(lines[-1], stop_line)
                self.assertEqual(sorted(re.sub(r" \d+ started$", "", line)
                                        for line in lines[:-1]), printed, output)
                self.assertEqual(processes_under(self.root), [])
                record = harness.run_record(self.path("tmp", archive))
                self.assertEqual(record["settings"]["network_check_time_limit"],
                                 {"value": LIMIT, "source": "environment"})
                check = record["steps"][-1]
                self.assertEqual({k: v for k, v in check.items() if k != "duration_ms"}, {
                    "name": "chkqmx.txt", "status": "failed", "exit_status": None,
                    "stopped_at_limit": True, "program_missing": False})
                self.assertGreaterEqual(check["duration_ms"], LIMIT * 1000)
                self.assertIn(stop_line, record["console"])
                os.remove(self.path("tmp", archive))

    def test_a_refused_time_limit_keeps_the_default(self):
        """A value that would read as another number, or as none (which
        means no limit), is refused: the check may take the default 600
        seconds, the console says so once and the record tells why. So is a
        number beyond a setting's range, which would otherwise read as the
        longest wait."""
        self.install_check(os.path.join(harness.BIN_DIR, "chkqmx.exe"))
        for text, reason in (("abc", "not a whole number of seconds"),
                             ("", "not a whole number of seconds"),
                             ("1e9", "not a whole number of seconds"),
                             ("2147483648", "out of range")):
            with self.subTest(repr(text)):
                line = (f"TOLINFO5CHKTIMEOUT '{text}' is {reason}: "
                        "the network check may take 600 seconds")
                result, archive, _ = self.run_with_yes({"TOLINFO5CHKTIMEOUT": text})
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(result.stdout, console.full(
                    self.win_root, archive, network_check=True, check_lines=[line]))
                record = harness.run_record(self.path("tmp", archive))
                self.assertEqual(record["settings"]["network_check_time_limit"], {
                    "value": 600, "source": "default",
                    "refused": {"text": text, "source": "environment", "reason": reason}})
                os.remove(self.path("tmp", archive))

    def test_missing_check_program_is_reported(self):
        line = f"The network check program {self.win_root}\\bin\\chkqmx.exe was not found"
        result, archive, output = self.run_with_yes()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, console.full(
            self.win_root, archive, network_check=True, check_lines=[line]))
        self.assertEqual(output, line + "\n")
        check = harness.run_record(self.path("tmp", archive))["steps"][-1]
        self.assertEqual({k: v for k, v in check.items() if k != "duration_ms"}, {
            "name": "chkqmx.txt", "status": "failed", "exit_status": None,
            "stopped_at_limit": False, "program_missing": True})


if __name__ == "__main__":
    unittest.main()
