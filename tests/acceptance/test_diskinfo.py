"""diskinfo.txt from a real run under Wine's default drives."""

import unittest

import diskinfo_check
import harness


class DiskinfoTest(harness.InstallTestCase):

    def test_one_row_per_drive_with_the_system_sizes(self):
        r, report, before, after = diskinfo_check.diskinfo_of_run(self, self.run_tolinfo)
        listed = {d["root"][0] for d in before if d["root"][0] not in "AB"}
        self.assertIn("C", listed)
        diskinfo_check.check_report(self, report, before, after, listed)


if __name__ == "__main__":
    unittest.main()
