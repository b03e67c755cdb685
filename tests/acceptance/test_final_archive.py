"""The final archive in tmp: written under a temporary name and moved into
place once complete, so that neither a link planted at its name nor a full
disk costs anyone a file; and a file that shrinks while it is packed."""

import io
import os
import shutil
import subprocess
import tarfile
import time
import unittest

import harness
from test_archive import header_checksums_verify, host_part


class FinalArchiveTest(harness.InstallTestCase):

    def archive_names(self):
        """The names the run may give the archive (the date may turn)."""
        return {f"TOLINFO_{host_part()}_{time.strftime('%m-%d-%y', t)}.tar"
                for t in (time.localtime(), time.localtime(time.time() + 120))}

    def test_planted_link_or_hard_link_is_replaced_not_written_through(self):
        for kind in ("symlink", "hardlink"):
            with self.subTest(kind):
                victim = os.path.join(self.tmp, f"victim-{kind}")
                with open(victim, "wb") as f:
                    f.write(b"another user's file")
                names = self.archive_names()
                for name in names:
                    target = self.path("tmp", name)
                    if kind == "symlink":
                        os.symlink(victim, target)
                    else:
                        os.link(victim, target)
                result = self.run_tolinfo()
                self.assertEqual(result.returncode, 0, result.stdout)
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"another user's file")
                written = [n for n in names if os.path.getsize(self.path("tmp", n)) > 100]
                self.assertEqual(len(written), 1, os.listdir(self.path("tmp")))
                path = self.path("tmp", written[0])
                self.assertFalse(os.path.islink(path))
                self.assertEqual(os.stat(path).st_nlink, 1)
                with open(path, "rb") as f:
                    data = f.read()
                header_checksums_verify(self, data, written[0])
                with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                    self.assertIn("tolinfo/log.tar", tar.getnames())
                self.assertEqual(sorted(os.listdir(self.path("tmp"))), sorted(names))
                for name in names:
                    os.unlink(self.path("tmp", name))

    def test_full_disk_keeps_the_earlier_archive(self):
        tmp = self.path("tmp")
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tolinfo-test", tmp],
                               capture_output=True)
        if mount.returncode != 0:
            self.skipTest("no small file system can be mounted here: " + mount.stderr.decode())
        self.addCleanup(subprocess.run, ["umount", tmp])
        # An archive of the day from an earlier run lies in tmp. The free
        # space passes the check made before packing, but the network check
        # then writes far more than could be foreseen, and the new archive
        # cannot fit beside the earlier one.
        earlier = os.urandom(150 * 1024)
        # Taken once: the names of the day are those when the run begins.
        names = self.archive_names()
        for name in names:
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(earlier)
        os.makedirs(self.path("bin"))
        shutil.copy(os.path.join(harness.BIN_DIR, "chkqmx.exe"), self.path("bin", "chkqmx.exe"))
        result = self.run_tolinfo(answer=b"y\n", env={"CHKQMX_BULK": str(2 * 1024 * 1024)})
        self.assertEqual(result.returncode, 1, result.stdout)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[-1], "Impossible to tar the directory tolinfo")
        self.assertRegex(lines[-2], r"^Cannot write to the file '.*\\tmp\\TOLINFO_.*\.tar'\(112\)$")
        self.assertEqual(sorted(os.listdir(tmp)), sorted(names))
        for name in names:
            with open(os.path.join(tmp, name), "rb") as f:
                self.assertEqual(f.read(), earlier)
        self.assertTrue(os.path.isdir(self.path("tolinfo")))

    def test_file_that_shrinks_while_packed_is_filled_and_reported(self):
        big = self.path("log", "big.lg1")
        size = 64 * 1024 * 1024
        result = self.run_while_shrinking(big, size, env={"TOLINFO5LOGLEVEL": "10"})
        self.assertEqual(os.path.getsize(big), 1000, "the file was cut during the run")
        self.assertEqual(result.returncode, 0, result.stdout)
        archives = [n for n in os.listdir(self.path("tmp")) if n.endswith(".tar")]
        self.assertEqual(len(archives), 1)
        with tarfile.open(self.path("tmp", archives[0])) as outer:
            inner_data = outer.extractfile("tolinfo/log.tar").read()
        header_checksums_verify(self, inner_data, "log.tar")
        with tarfile.open(fileobj=io.BytesIO(inner_data)) as inner:
            member = inner.extractfile("log/big.lg1").read()
        self.assertEqual(len(member), size)
        read = len(member.rstrip(b"\0"))
        self.assertEqual(member[:read], b"L" * read)
        filled = size - read
        self.assertGreater(filled, 0)

        where = self.win_root + "\\log\\big.lg1"
        shrunk = f"The file {where} shrank while it was packed: {filled} bytes filled with zeros\n"
        self.assertIn(".... Retrieving toluma information\ndone ....\n" + shrunk +
                      ".... Retrieving tolboot information\n", result.stdout)
        self.assertEqual(result.stdout.count(shrunk), 1)
        record = harness.run_record(self.path("tmp", archives[0]))
        self.assertEqual(record["notes"], [{
            "kind": "shrunk", "path": where, "member": "log/big.lg1",
            "figures": {"expected_bytes": size, "read_bytes": read, "filled_bytes": filled}}])
        self.assertIn(shrunk[:-1], record["console"])
        trace = self.trace()
        self.assertRegex(trace, r"toltar_read( \[L\d+\])?: File 'log/big.lg1' shrank while it "
                         rf"was read: {size} bytes expected, {read} read( \(.*\))?\r\n")


if __name__ == "__main__":
    unittest.main()
