"""The preference file tolinfo5.prf read by the start-up along the application
search path: its trace settings take effect once it is read, and the
environment still comes first."""

import os
import unittest

import harness

RESET = '>>>>>>>>> LOG VARS RESET USING PREF, LOGLEVEL="60"'


class PreferenceFileTest(harness.InstallTestCase):

    def write_prefs(self, text, directory=None):
        """Writes tolinfo5.prf, by default into the application directory
        <installation>/tolinfo5, which is on the search path."""
        directory = directory or self.path("tolinfo5")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "tolinfo5.prf"), "w") as f:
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

    def test_the_search_path_not_the_working_directory(self):
        self.write_prefs("TOLINFO5LOGLEVEL '60'\n", directory=self.tmp)
        r = self.run_tolinfo()
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertNotIn("LOG VARS RESET", self.trace())

        # The program's PATH variable replaces the search path.
        r = self.run_tolinfo(env={"TOLINFO5PATH": harness.win_path(self.tmp)})
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertIn(RESET, self.trace())

    def test_guidir_is_an_entry_of_its_own_before_the_installation_gui(self):
        guidir = os.path.join(self.tmp, "guidir")
        os.makedirs(guidir)
        self.write_prefs("TOLINFO5LOGLEVEL '60'\n", directory=guidir)
        r = self.run_tolinfo(env={"GUIDIR": harness.win_path(guidir)})
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertIn(RESET, self.trace())

    def test_installation_gui_is_still_searched_with_guidir_set(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        self.write_prefs("TOLINFO5LOGLEVEL '60'\n", directory=self.path("gui"))
        r = self.run_tolinfo(env={"GUIDIR": harness.win_path(elsewhere)})
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertIn(RESET, self.trace())


if __name__ == "__main__":
    unittest.main()
