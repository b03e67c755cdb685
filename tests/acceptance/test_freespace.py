"""The free-space check before the packing: on a volume too small for the
archives the run stops before packing anything, says how much it needs and
how much is free, and leaves the information directory for inspection.

The small volume is a 16 KiB tmpfs mounted on the installation's tmp (Wine
reports the free space of the Linux file system behind a path)."""

import os
import re
import subprocess
import unittest

import harness
from console import head

PRODUCT_DIRS = ("log", "tolboot", "tolc", "lang", "tolumad")
REPORTS = ["diskinfo.txt", "process.txt", "sysversion.txt"]


def blocks(size):
    return (size + 511) // 512 * 512


def tar_size(path):
    """Bytes of a tar of path as the product writes it: a 512-byte header per
    member and each file's data rounded up to 512, no end blocks."""
    if not os.path.isdir(path):
        return 512 + blocks(os.path.getsize(path))
    return 512 + sum(tar_size(os.path.join(path, name)) for name in os.listdir(path))


class FreeSpaceTest(harness.InstallTestCase):

    def setUp(self):
        super().setUp()
        tmp = self.path("tmp")
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", tmp],
                               capture_output=True)
        if mount.returncode != 0:
            self.skipTest(f"cannot mount a small file system here: {mount.stderr!r}")
        self.addCleanup(subprocess.run, ["umount", tmp], check=True)

    def test_too_small_a_volume_stops_before_packing(self):
        result = self.run_tolinfo()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertTrue(result.stdout.startswith(head(self.win_root)), result.stdout)
        rest = result.stdout[len(head(self.win_root)):]
        match = re.fullmatch(
            re.escape(f"Not enough free space for the archives in {self.win_root}\\tmp: ")
            + r"(\d+) bytes needed, (\d+) bytes free on the volume (\S+)\n", rest)
        self.assertIsNotNone(match, rest)

        # Nothing was packed: the reports stay, and the estimate is what the
        # inner archives and the final archive would have taken.
        info = self.path("tolinfo")
        self.assertEqual(sorted(os.listdir(info)), REPORTS)
        self.assertEqual(os.listdir(self.path("tmp")), [])
        inner = [tar_size(self.path(d)) for d in PRODUCT_DIRS]
        needed = tar_size(info) + 512 + blocks(len(self.win_root)) + \
            sum(2 * size + 512 for size in inner)
        self.assertEqual(int(match.group(1)), needed)
        fs = os.statvfs(self.path("tmp"))
        self.assertEqual(int(match.group(2)), fs.f_bavail * fs.f_frsize)


if __name__ == "__main__":
    unittest.main()
