"""The free-space check before the packing: on a volume too small for the
archives the run stops before packing anything, says how much it needs and
how much is free, and leaves the information directory for inspection.

The small volume is a tmpfs mounted on the installation's tmp (Wine reports
the free space of the Linux file system behind a path)."""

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


def tar_size(path, ancestors=()):
    """Bytes of a tar of path as the product writes it: a 512-byte header per
    member and each file's data rounded up to 512, no end blocks. Links are
    followed; a directory that is one of its own ancestors takes nothing."""
    st = os.stat(path)
    if not os.path.isdir(path):
        return 512 + blocks(st.st_size)
    here = (st.st_dev, st.st_ino)
    if here in ancestors:
        return 0
    return 512 + sum(tar_size(os.path.join(path, name), ancestors + (here,))
                     for name in os.listdir(path))


class SmallVolumeTest(harness.InstallTestCase):
    """A small file system of tmpfs_size mounted on the installation's tmp."""

    tmpfs_size = None

    def setUp(self):
        super().setUp()
        tmp = self.path("tmp")
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.tmpfs_size}", "tmpfs",
                                tmp], capture_output=True)
        if mount.returncode != 0:
            self.skipTest(f"cannot mount a small file system here: {mount.stderr!r}")
        self.addCleanup(subprocess.run, ["umount", tmp], check=True)

    def check_stopped_before_packing(self, result):
        """The run stopped with the free-space message and nothing packed; the
        figure needed is what the inner archives and the final archive would
        have taken."""
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertTrue(result.stdout.startswith(head(self.win_root)), result.stdout)
        rest = result.stdout[len(head(self.win_root)):]
        match = re.fullmatch(
            re.escape(f"Not enough free space for the archives in {self.win_root}\\tmp: ")
            + r"(\d+) bytes needed, (\d+) bytes free on the volume (\S+)\n", rest)
        self.assertIsNotNone(match, rest)

        info = self.path("tolinfo")
        self.assertEqual(sorted(os.listdir(info)), REPORTS)
        self.assertEqual(os.listdir(self.path("tmp")), [])
        inner = [tar_size(self.path(d)) for d in PRODUCT_DIRS]
        needed = tar_size(info) + 512 + blocks(len(self.win_root)) + \
            sum(2 * size + 512 for size in inner)
        self.assertEqual(int(match.group(1)), needed)
        fs = os.statvfs(self.path("tmp"))
        self.assertEqual(int(match.group(2)), fs.f_bavail * fs.f_frsize)
        return int(match.group(1))


class FreeSpaceTest(SmallVolumeTest):

    tmpfs_size = "16k"

    def test_too_small_a_volume_stops_before_packing(self):
        self.check_stopped_before_packing(self.run_tolinfo())


class LinkedFreeSpaceTest(SmallVolumeTest):
    """The installation fits a megabyte; a link out of tolc to a directory
    with a large file does not, and a link loop beside it must not make the
    estimate give up."""

    tmpfs_size = "1m"

    def test_link_out_of_the_installation_is_counted_and_a_loop_is_not(self):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "large.bin"), "wb") as f:
            f.write(b"\1" * (3 * 1024 * 1024))
        os.symlink(outside, self.path("tolc", "ext"))
        os.symlink(".", self.path("tolc", "loop"))
        needed = self.check_stopped_before_packing(self.run_tolinfo())
        self.assertGreater(needed, 2 * 3 * 1024 * 1024)


if __name__ == "__main__":
    unittest.main()
