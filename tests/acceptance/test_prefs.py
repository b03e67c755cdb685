"""The preference file tolinfo5.prf read by the start-up: its trace settings
take effect once it is read, and the environment still comes first. The
application search path is not set by this program yet, so the file is
looked for in the working directory."""

import os
import unittest

import harness

RESET = '>>>>>>>>> LOG VARS RESET USING PREF, LOGLEVEL="60"'


class PreferenceFileTest(harness.InstallTestCase):

    def trace(self):
        with open(self.path("log", "tolinfo5.lg1"), "rb") as f:
            return f.read().decode("latin-1")

    def write_prefs(self, text):
        with open(os.path.join(self.tmp, "tolinfo5.prf"), "w") as f:
            f.write(text)

    def test_trace_level_from_the_preference_file(self):
        self.write_prefs("# trace settings\nTOLINFO5LOGLEVEL '60'\n")
        r = self.run_tolinfo()
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        trace = self.trace()
        self.assertIn(RESET, trace)
        self.assertRegex(trace, r" D20110210 tolinfo5 \(\d+\) qmx_inienv2: Normal end")
        self.assertRegex(trace, r" D00010030 tolinfo5 \(\d+\) clean_dir: Entering")

    def test_the_environment_comes_before_the_file(self):
        self.write_prefs("TOLINFO5LOGLEVEL '60'\n")
        r = self.run_tolinfo(env={"TOLINFO5LOGLEVEL": "20"})
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        trace = self.trace()
        self.assertNotIn("LOG VARS RESET", trace)
        self.assertNotIn("Normal end", trace)

    def test_without_a_file_the_level_stays(self):
        r = self.run_tolinfo()
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertNotIn("LOG VARS RESET", self.trace())


if __name__ == "__main__":
    unittest.main()
