"""The trace file that a run of tolinfo.exe leaves in the installation's log
directory, and the settings that steer it."""

import os
import re
import shutil
import unittest

import harness

STAMP = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d"
TITLE = "Toluma Network Backup 5.2.27"
BANNER = re.compile(STAMP.join(["\\*{9} ", ' START OF APPLICATION "tolinfo5 '
                                + re.escape(TITLE) + r'", LOGLEVEL="(\d+)"(, MASK="(\d+)")?']))
# Time stamp, level letter, module and site codes, process tag, function,
# optional failure location, message, optional error number ending.
LINE = re.compile(STAMP + r" ([EIXVD?])(\d{4})(\d{4}) tolinfo5 \((\d+)\) (\S+?)( \[L\d+\])?: (.*)")


class TraceFileTest(harness.InstallTestCase):

    def trace_lines(self):
        with open(self.path("log", "tolinfo5.lg1"), "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "every line ends with CR LF")
        return data.decode("latin-1").split("\r\n")[:-1]

    def test_default_level_writes_the_banner_and_well_formed_lines(self):
        result = self.run_tolinfo()
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = self.trace_lines()
        self.assertEqual(lines[0], "", "an empty line before the banner")
        banner = BANNER.fullmatch(lines[1])
        self.assertIsNotNone(banner, lines[1])
        self.assertEqual(banner.group(1), "20")
        for line in lines[2:]:
            match = LINE.fullmatch(line)
            self.assertIsNotNone(match, line)
            self.assertIn(match.group(1), "EI", line)
        self.assertNotIn("Entering", "".join(lines))

    def test_level_sixty_shows_entering_and_directory_lines(self):
        result = self.run_tolinfo(env={"TOLINFO5LOGLEVEL": "60"})
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = self.trace_lines()
        self.assertEqual(BANNER.fullmatch(lines[1]).group(1), "60")
        parsed = []
        for line in lines[2:]:
            if line == "" or BANNER.fullmatch(line):
                continue
            match = LINE.fullmatch(line)
            self.assertIsNotNone(match, line)
            parsed.append(match)
        pids = {m.group(4) for m in parsed}
        self.assertEqual(len(pids), 1, "one process wrote every line")
        seen = {(m.group(1), m.group(2), m.group(3), m.group(5), m.group(7)) for m in parsed}
        self.assertIn(("D", "0001", "0030", "clean_dir", "Entering"), seen)
        info_dir = self.win_root + "\\tolinfo"
        self.assertIn(("V", "0000", "0000", "builtin", "myopendir enterring " + info_dir), seen)
        self.assertIn(("V", "0000", "0000", "builtin", "myopendir of " + info_dir + "\\*.*"), seen)

    def test_mask_silences_guarded_lines_but_not_the_banner(self):
        result = self.run_tolinfo(env={"TOLINFO5LOGLEVEL": "60", "TOLINFO5MASK": "1"})
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = self.trace_lines()
        banner = BANNER.fullmatch(lines[1])
        self.assertEqual((banner.group(1), banner.group(3)), ("60", "1"))
        functions = {LINE.fullmatch(line).group(5) for line in lines[2:] if LINE.fullmatch(line)}
        # Lines of the directory listing have no guard of their own and stay.
        self.assertEqual(functions, {"builtin"})

    def test_debug_sends_lines_to_standard_error_and_writes_no_trace_file(self):
        result = self.run_tolinfo(env={"TOLINFO5DEBUG": "", "TOLINFO5LOGLEVEL": "60"})
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(os.listdir(self.path("log"))), ["product.log", "tolumad.lg1"])
        self.assertRegex(result.stderr, BANNER.pattern.replace('"(\\d+)"', '"60"'))
        self.assertRegex(result.stderr, STAMP + r" D00010030 tolinfo5 \(\d+\) clean_dir: Entering")
        self.assertNotIn("START OF APPLICATION", result.stdout)

    def test_debug_creates_no_log_directory(self):
        shutil.rmtree(self.path("log"))
        result = self.run_tolinfo(env={"TOLINFO5DEBUG": "1"})
        self.assertFalse(os.path.exists(self.path("log")), result.stdout)
        # Without a log directory there is nothing to pack: the run stops there.
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.endswith(
            f"Impossible to tar the directory log\nCannot read {self.win_root}\\log: File not found.\n"),
            result.stdout)
        self.assertRegex(result.stderr, BANNER.pattern.replace('"(\\d+)"', '"20"'))

if __name__ == "__main__":
    unittest.main()
