"""Product directories that change or are in use while they are packed: an
entry removed after its directory was listed is left out and named, and the
run goes on; an entry that another program holds still fails its directory,
whose archive is then emptied."""

import os
import shutil
import subprocess
import tempfile
import unittest

import console
import harness
from test_archive import ArchiveCheck

HOLDFILE_EXE = os.path.join(harness.BIN_DIR, "holdfile.exe")


class RemovedWhilePackedTest(ArchiveCheck):

    def test_files_removed_while_their_directory_is_packed(self):
        # The listing of files is taken before a_large.bin is read; while it
        # is being read, every other small file behind it is removed.
        files = self.path("tolc", "files")
        os.makedirs(files)
        with open(os.path.join(files, "a_large.bin"), "wb") as f:
            f.write(b"L" * (32 * 1024 * 1024))
        small = {f"f{i:03d}.dat": f"small file {i}\n".encode() * (i % 7 + 1) for i in range(400)}
        for name, data in small.items():
            with open(os.path.join(files, name), "wb") as f:
                f.write(data)
        doomed = sorted(small)[1::2]

        def remove_doomed():
            for name in doomed:
                os.unlink(os.path.join(files, name))

        result, archive = self.run_full(paused=(1024 * 1024, remove_doomed),
                                        env={"TOLINFO5LOGLEVEL": "10"})
        self.assertEqual(result.returncode, 0, result.stdout)

        _, inner = self.check_final_archive(archive)
        members = inner["tolinfo/tolc.tar"]
        packed = {name.rsplit("/", 1)[1]: data for name, (_, data) in members.items()
                  if name.startswith("tolc/files/f")}
        for name, data in packed.items():
            self.assertEqual(data, small[name], name)
        self.assertEqual(sorted(packed), sorted(set(small) - set(doomed)),
                         "every remaining file is packed, no removed one")

        w = self.win_root
        removed = "".join(f"{w}\\tolc\\files\\{name} was removed while its directory was packed\n"
                          for name in doomed)
        expected = console.full(w, archive).replace(
            ".... Retrieving language information\n",
            removed + ".... Retrieving language information\n")
        self.assertEqual(result.stdout, expected)
        self.assertEqual(harness.run_record(self.path("tmp", archive))["notes"], [
            {"kind": "removed", "path": f"{w}\\tolc\\files\\{name}",
             "member": f"tolc/files/{name}", "figures": {}} for name in doomed])
        trace = self.trace()
        for name in doomed:
            self.assertIn(f": Entry 'tolc/files/{name}' was removed while its directory was read",
                          trace)


@unittest.skipUnless(os.path.exists(HOLDFILE_EXE), "holdfile.exe not built")
class HeldWhilePackedTest(ArchiveCheck):

    def run_while_held(self, path):
        """Runs tolinfo while another program holds path open, sharing
        nothing."""
        with tempfile.TemporaryFile() as err:
            holder = subprocess.Popen([harness.WINE_RUN, HOLDFILE_EXE, harness.win_path(path),
                                       "exclusive"], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=err, env=harness.clean_env())
            try:
                self.assertEqual(b"held\r\n", holder.stdout.readline())
                return self.run_tolinfo()
            finally:
                holder.stdin.close()
                holder.wait(timeout=60)
                holder.stdout.close()

    def test_held_entry_fails_its_directory_and_empties_its_archive(self):
        # A file, counted by the estimate, and a directory, which the
        # estimate cannot walk and names. Either fails tolboot after a large
        # file was written into its archive.
        w = self.win_root
        cases = [("held.lg1", False), ("locked", True)]
        for name, is_dir in cases:
            with self.subTest(name):
                big = self.path("tolboot", "a_large.bin")
                with open(big, "wb") as f:
                    f.write(b"B" * (1024 * 1024))
                held = self.path("tolboot", name)
                if is_dir:
                    os.makedirs(held)
                    with open(os.path.join(held, "inside.log"), "wb") as f:
                        f.write(b"inside\n")
                else:
                    with open(held, "wb") as f:
                        f.write(b"in use\n")
                result = self.run_while_held(held)
                estimate = (f"The space needed could not be estimated in full ({w}\\tolboot\\"
                            f"{name}: Sharing violation.); only what could be counted is "
                            "checked\n") if is_dir else ""
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout, console.head(w) + estimate + "".join([
                    ".... Retrieving toluma information\n", "done ....\n",
                    ".... Retrieving tolboot information\n",
                    "toltar_read() error\n",
                    "Impossible to tar the directory tolboot\n",
                    f"Cannot read {w}\\tolboot\\{name}: Sharing violation.\n",
                ]))
                info = self.path("tolinfo")
                self.assertEqual(os.path.getsize(os.path.join(info, "tolboot.tar")), 0)
                with open(os.path.join(info, "log.tar"), "rb") as f:
                    self.read_members(f.read(), "log.tar")
                if is_dir:
                    shutil.rmtree(held)
                else:
                    os.unlink(held)


class UnreadableFileTest(ArchiveCheck):
    """A file the user may not read (access denied: the tool was started
    without the rights an administrator has) is no file removed meanwhile:
    it fails its directory and the run, naming it with the system's reason,
    so that the user can run the tool with the rights it needs. Run as the
    user nobody, on a copy of the Wine prefix that nobody owns."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("running as another user needs root and setpriv")

    def test_a_file_the_user_may_not_read_fails_its_directory(self):
        prefix = os.path.join(self.tmp, "wineprefix")
        subprocess.run(["cp", "-a", os.environ["WINEPREFIX"], prefix], check=True)
        # The name of the running server's directory, which is root's.
        os.remove(os.path.join(prefix, "wineserver"))
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        secret = self.path("tolboot", "secret.lg1")
        with open(secret, "wb") as f:
            f.write(b"for administrators only\n")
        subprocess.run(["chown", "-R", "nobody:nogroup", self.tmp], check=True)
        os.chmod(secret, 0)

        env = harness.clean_env({"TOLUMA_DIR": self.win_root, "WINEPREFIX": prefix,
                                 "HOME": home})
        proc = harness.run_on_own_server(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"], env, b"n\n",
            self.tmp)
        stdout = proc.stdout.decode("latin-1").replace("\r\n", "\n")
        w = self.win_root
        self.assertEqual(proc.returncode, 1, stdout)
        self.assertEqual(stdout, console.head(w) + "".join([
            ".... Retrieving toluma information\n", "done ....\n",
            ".... Retrieving tolboot information\n",
            "toltar_read() error\n",
            "Impossible to tar the directory tolboot\n",
            f"Cannot read {w}\\tolboot\\secret.lg1: Access denied.\n",
        ]))
        self.assertEqual(os.path.getsize(self.path("tolinfo", "tolboot.tar")), 0)
        self.assertEqual(os.listdir(self.path("tmp")), [])


if __name__ == "__main__":
    unittest.main()
