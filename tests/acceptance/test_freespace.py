"""The free-space check before the packing: each volume is asked for what is
written on it (the inner archives on the information directory's, the final
archive on tmp's, both on one volume that holds both). On a volume too small
the run stops before packing anything, says how much it needs and how much is
free on which volume, and leaves the information directory for inspection.

The small volumes are tmpfs file systems mounted in the test (Wine reports
the free space of the Linux file system behind a path, and its mount point
as the volume's path)."""

import os
import re
import shutil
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


def mount_tmpfs(test, path, size):
    """Mounts a tmpfs of size bytes on path for the rest of the test; skips
    the test where that cannot be done."""
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path],
                           capture_output=True)
    if mount.returncode != 0:
        test.skipTest(f"cannot mount a small file system here: {mount.stderr!r}")
    test.addCleanup(subprocess.run, ["umount", path], check=True)


def free_bytes(path):
    fs = os.statvfs(path)
    return fs.f_bavail * fs.f_frsize


class FreeSpaceTest(harness.InstallTestCase):

    def inner_sizes(self):
        return [tar_size(self.path(d)) for d in PRODUCT_DIRS]

    def final_need(self, info_size):
        """The final archive: the information directory as it stood at the
        check, each inner archive with its header, the TOLUMA_DIR file."""
        return info_size + 512 + blocks(len(self.win_root)) + \
            sum(size + 512 for size in self.inner_sizes())

    def shortage(self, result, where):
        """The numbers of the message that stops the run, which must be the
        whole of its output after the heading."""
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertTrue(result.stdout.startswith(head(self.win_root)), result.stdout)
        rest = result.stdout[len(head(self.win_root)):]
        match = re.fullmatch(
            re.escape(f"Not enough free space for the archives in {self.win_root}\\{where}: ")
            + r"(\d+) bytes needed, (\d+) bytes free on the volume (\S+)\n", rest)
        self.assertIsNotNone(match, rest)
        # Nothing was packed: the reports stay.
        info = self.path("tolinfo")
        self.assertEqual(sorted(os.listdir(info)), REPORTS)
        return int(match.group(1)), int(match.group(2)), match.group(3), tar_size(info)

    def add_large_log(self):
        """A log of 256 KiB: the inner archives then need far more than the
        reports can vary by."""
        with open(self.path("log", "large.lg1"), "wb") as f:
            f.write(os.urandom(256 * 1024))

    def test_tmp_on_a_volume_too_small_for_the_final_archive(self):
        mount_tmpfs(self, self.path("tmp"), "16k")
        result = self.run_tolinfo()
        needed, free, volume, info_size = self.shortage(result, "tmp")
        # Only the final archive goes to tmp.
        self.assertEqual(needed, self.final_need(info_size))
        self.assertEqual(free, free_bytes(self.path("tmp")))
        self.assertEqual(volume, self.win_root + "\\tmp\\")
        self.assertEqual(os.listdir(self.path("tmp")), [])

    def test_tmp_with_room_for_the_final_archive_only_completes(self):
        self.add_large_log()
        # Room for the final archive and the reports, not for the inner
        # archives as well.
        room = self.final_need(512) + 64 * 1024
        self.assertLess(room, self.final_need(512) + sum(self.inner_sizes()))
        mount_tmpfs(self, self.path("tmp"), room)
        result = self.run_tolinfo()
        self.assertEqual(result.returncode, 0, result.stdout)
        archives = os.listdir(self.path("tmp"))
        self.assertEqual(len(archives), 1, archives)
        self.assertTrue(archives[0].startswith("TOLINFO_"), archives)

    def test_link_out_of_the_installation_is_counted_and_a_loop_is_not(self):
        # The installation fits a megabyte; a link out of tolc to a directory
        # with a large file does not, and a link loop beside it must not make
        # the estimate give up.
        mount_tmpfs(self, self.path("tmp"), "1m")
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "large.bin"), "wb") as f:
            f.write(b"\1" * (3 * 1024 * 1024))
        os.symlink(outside, self.path("tolc", "ext"))
        os.symlink(".", self.path("tolc", "loop"))
        needed, free, volume, info_size = self.shortage(self.run_tolinfo(), "tmp")
        self.assertEqual(needed, self.final_need(info_size))
        self.assertGreater(needed, 3 * 1024 * 1024)

    def test_one_volume_for_both_needs_the_sum(self):
        self.add_large_log()
        # The whole installation on one small volume.
        volume = os.path.join(self.tmp, "volume")
        os.makedirs(volume)
        mount_tmpfs(self, volume, "4m")
        shutil.copytree(self.root, os.path.join(volume, "toluma"), symlinks=True)
        self.root = os.path.join(volume, "toluma")
        self.win_root = harness.win_path(self.root)
        used = 4 * 1024 * 1024 - free_bytes(volume)
        room = used + self.final_need(512) + 64 * 1024
        remount = subprocess.run(["mount", "-o", f"remount,size={room}", volume],
                                 capture_output=True)
        self.assertEqual(remount.returncode, 0, remount.stderr)
        result = self.run_tolinfo()
        needed, free, named, info_size = self.shortage(result, "tmp")
        inner = self.inner_sizes()
        self.assertEqual(needed, info_size + 512 + blocks(len(self.win_root)) +
                         sum(2 * size + 512 for size in inner))
        self.assertEqual(free, free_bytes(volume))
        self.assertEqual(named, harness.win_path(volume) + "\\")


if __name__ == "__main__":
    unittest.main()
