"""diskinfo.txt with drives A:, B: and D: added to the Wine prefix: rows in
the order of the drive list, and A: and B: listed only with USE_DISK_DRIVE.

New drive letters reach the drive list only after the Wine server restarts,
so this test restarts it with the links in place, and again after removing
them, leaving the prefix with its default drives for the other tests."""

import os
import shutil
import subprocess
import tempfile
import unittest

import diskinfo_check
import harness

ADDED = ("a:", "b:", "d:")


def restart_wine_server():
    """Stops the prefix's server and starts a persistent one, warmed up, as
    the test scripts do."""
    script = ('source "$1/scripts/wine-env.sh"; source "$1/scripts/wine-prefix.sh"; '
              'wine_server_start')
    subprocess.run(["bash", "-c", script, "restart", harness.REPO_DIR], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def dosdevices():
    return os.path.join(os.environ["WINEPREFIX"], "dosdevices")


def remove_links():
    for name in ADDED:
        link = os.path.join(dosdevices(), name)
        if os.path.islink(link):
            os.remove(link)


class AddedDrivesTest(harness.InstallTestCase):

    @classmethod
    def setUpClass(cls):
        cls.targets = tempfile.mkdtemp(prefix="tolinfo-drives-")
        cls.addClassCleanup(shutil.rmtree, cls.targets, ignore_errors=True)
        remove_links()
        for name in ADDED:
            target = os.path.join(cls.targets, name[0])
            os.mkdir(target)
            os.symlink(target, os.path.join(dosdevices(), name))
        cls.addClassCleanup(restart_wine_server)
        cls.addClassCleanup(remove_links)
        restart_wine_server()

    def test_rows_follow_the_drive_list_and_a_b_need_use_disk_drive(self):
        letters = [d["root"][0] for d in diskinfo_check.drives()]
        self.assertEqual(["A", "B", "C", "D", "Z"], letters)
        cases = (("without USE_DISK_DRIVE", None, {"C", "D", "Z"}),
                 ("with USE_DISK_DRIVE", {"USE_DISK_DRIVE": "no"}, {"A", "B", "C", "D", "Z"}))
        for name, env, listed in cases:
            with self.subTest(name):
                r, report, before, after = diskinfo_check.diskinfo_of_run(
                    self, self.run_tolinfo, env=env)
                diskinfo_check.check_report(self, report, before, after, listed)
                first_roots = [line[:3] for line in report.split(b"\r\n")[1:-1:2]]
                expected = [b"z:\\", b"d:\\", b"c:\\"] + \
                    ([b"b:\\", b"a:\\"] if "A" in listed else [])
                self.assertEqual(expected, first_roots)


if __name__ == "__main__":
    unittest.main()
