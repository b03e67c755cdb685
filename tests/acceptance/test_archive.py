"""The complete collection run: the console transcript, the final archive in
tmp and the inner archives, read back by Python's tarfile and by GNU tar and
compared with the installation's files."""

import datetime
import io
import os
import shutil
import socket
import subprocess
import tarfile
import tempfile
import unittest

import console
import harness

PRODUCT_DIRS = ("log", "tolboot", "tolc", "lang", "tolumad")
INFO_FILES = ("sysversion.txt", "process.txt", "diskinfo.txt", "TOLUMA_DIR", "runinfo.json") + tuple(
    f"{d}.tar" for d in PRODUCT_DIRS)
TRACE_FILE = "log/tolinfo5.lg1"   # written while the run packs the log directory


def host_part():
    """The host name as the exe finds it under Wine (the Linux host name), in
    lower case and without its domain."""
    return socket.gethostname().lower().split(".")[0]


def header_checksums_verify(test, data, what):
    """Walks the stream header by header; every checksum must be the sum of
    its block with the checksum field counted as blanks, and nothing but whole
    members may make up the stream."""
    pos = 0
    count = 0
    while pos < len(data):
        block = data[pos:pos + 512]
        test.assertEqual(len(block), 512, f"{what}: whole blocks")
        test.assertNotEqual(block, bytes(512), f"{what}: no zero block at {pos}")
        stored = int(block[148:154].decode("ascii"), 8)
        test.assertEqual(block[154:156], b"\0 ", f"{what}: checksum field end")
        test.assertEqual(stored, sum(block[:148]) + 8 * 32 + sum(block[156:]),
                         f"{what}: checksum at {pos}")
        test.assertEqual(block[257:265], b"ustar\x0000", f"{what}: magic at {pos}")
        size = int(block[124:135].decode("ascii"), 8)
        pos += 512 + (size + 511) // 512 * 512
        count += 1
    test.assertEqual(pos, len(data), f"{what}: the last member ends the stream")
    return count


class ArchiveCheck(harness.InstallTestCase):
    """A complete run and the checks of its final archive."""

    def run_full(self, paused=None, **kwargs):
        """Runs tolinfo.exe as run_tolinfo does (kwargs), or as run_paused
        does when paused gives its (at_bytes, action); the result and the
        final archive's name."""
        before = datetime.date.today()
        result = self.run_paused(*paused, **kwargs) if paused else self.run_tolinfo(**kwargs)
        after = datetime.date.today()
        dates = {d.strftime("%m-%d-%y") for d in (before, after)}
        names = {f"TOLINFO_{host_part()}_{d}.tar" for d in dates}
        present = [n for n in names if os.path.exists(self.path("tmp", n))]
        self.assertEqual(len(present), 1, f"one of {names} in tmp: {os.listdir(self.path('tmp'))}"
                         f"\n{result.stdout}")
        return result, present[0]

    def gnu_tar(self, path, *args):
        """Lists (or runs) GNU tar on the archive; it must say nothing on stderr."""
        proc = subprocess.run(["tar", *args, "-f", path], capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"", f"GNU tar on {path}")
        return proc.stdout

    def read_members(self, data, what):
        """Every member's data by name, through Python's tarfile, and the same
        list from GNU tar; checksums verified."""
        header_checksums_verify(self, data, what)
        members = {}
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:", errorlevel=2) as tar:
            for info in tar.getmembers():
                f = tar.extractfile(info) if info.isfile() else None
                members[info.name] = (info, f.read() if f else None)
        with tempfile.NamedTemporaryFile(suffix=".tar") as f:
            f.write(data)
            f.flush()
            listed = self.gnu_tar(f.name, "-t").decode().splitlines()
        self.assertEqual(listed, list(members), f"{what}: GNU tar and tarfile agree")
        return members

    def check_final_archive(self, archive):
        with open(self.path("tmp", archive), "rb") as f:
            outer = self.read_members(f.read(), archive)
        inner = {}
        for name, (info, data) in outer.items():
            # Directories can be entered once extracted by an ordinary user.
            self.assertEqual(info.mode, 0o40777 if info.isdir() else 0o100666, name)
            self.assertTrue(name == "tolinfo" or name.startswith("tolinfo/"), name)
            if name.endswith(".tar"):
                inner[name] = self.read_members(data, name)
        return outer, inner

    def assert_product_dirs_equal(self, inner):
        """Every file of the five directories comes back byte for byte with its
        modification time; the trace file as far as it was when packed."""
        for d in PRODUCT_DIRS:
            members = inner[f"tolinfo/{d}.tar"]
            for name, (info, _) in members.items():
                self.assertEqual(info.mode, 0o40777 if info.isdir() else 0o100666, name)
            expected = set()
            for top, dirs, files in os.walk(self.path(d)):
                rel = os.path.relpath(top, self.root).replace(os.sep, "/")
                expected.add(rel)
                expected.update(f"{rel}/{n}" for n in dirs + files)
            self.assertEqual(set(members), expected, d)
            for name, (info, data) in members.items():
                src = self.path(*name.split("/"))
                if info.isdir():
                    self.assertTrue(os.path.isdir(src), name)
                    continue
                with open(src, "rb") as f:
                    source = f.read()
                if name == TRACE_FILE:
                    self.assertTrue(source.startswith(data), "trace file member is its prefix")
                    continue
                self.assertEqual(data, source, name)
                self.assertEqual(info.mtime, int(os.stat(src).st_mtime), name)


class ArchiveRunTest(ArchiveCheck):

    def test_full_run_with_no_answer(self):
        result, archive = self.run_full()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, console.full(self.win_root, archive))
        self.assertFalse(os.path.exists(self.path("tolinfo")))

        outer, inner = self.check_final_archive(archive)
        self.assertEqual(outer["tolinfo"][0].type, tarfile.DIRTYPE)
        self.assertEqual(set(outer), {"tolinfo"} | {f"tolinfo/{n}" for n in INFO_FILES})
        self.assertEqual(outer["tolinfo/TOLUMA_DIR"][1], self.win_root.encode())
        self.assert_product_dirs_equal(inner)

        # GNU tar extracts the whole archive and every inner one.
        out = os.path.join(self.tmp, "extract")
        os.makedirs(out)
        self.gnu_tar(self.path("tmp", archive), "-x", "-C", out)
        for d in PRODUCT_DIRS:
            self.gnu_tar(os.path.join(out, "tolinfo", f"{d}.tar"), "-x", "-C", out)
        with open(os.path.join(out, "tolc", "sub", "state.dat"), "rb") as a, \
                open(self.path("tolc", "sub", "state.dat"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_relative_installation_directory(self):
        # Relative to the directory the tool is started from (self.tmp), on
        # the current drive or with the drive named.
        for value in ("toluma", "Z:toluma"):
            with self.subTest(value):
                result, archive = self.run_full(env={"TOLUMA_DIR": value})
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(result.stdout, console.full(self.win_root, archive))
                outer, inner = self.check_final_archive(archive)
                self.assertEqual(outer["tolinfo/TOLUMA_DIR"][1], self.win_root.encode())
                self.assert_product_dirs_equal(inner)
                os.unlink(self.path("tmp", archive))

    def test_yes_answer_runs_the_network_check(self):
        os.makedirs(self.path("bin"))
        shutil.copy(os.path.join(harness.BIN_DIR, "chkqmx.exe"), self.path("bin", "chkqmx.exe"))
        result, archive = self.run_full(answer=b"y\n")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, console.full(self.win_root, archive, network_check=True))
        outer, _ = self.check_final_archive(archive)
        self.assertEqual(set(outer),
                         {"tolinfo", "tolinfo/chkqmx.txt"} | {f"tolinfo/{n}" for n in INFO_FILES})
        # The daemon directory found by the start-up reaches the network check.
        daemon_dir = (self.win_root + "\\tolumad").encode()
        self.assertEqual(outer["tolinfo/chkqmx.txt"][1].replace(b"\r\n", b"\n"),
                         b"chkqmx: network check\nchkqmx: TOLUMAD_DIR=" + daemon_dir +
                         b"\nchkqmx: local host reachable\nchkqmx: done\n")

    def test_trace_level_sixty_gives_a_whole_archive(self):
        result, archive = self.run_full(env={"TOLINFO5LOGLEVEL": "60"})
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, console.full(self.win_root, archive))
        _, inner = self.check_final_archive(archive)
        log_members = inner["tolinfo/log.tar"]
        self.assertIn(TRACE_FILE, log_members)
        _, data = log_members[TRACE_FILE]
        self.assertIn(b"START OF APPLICATION", data)
        self.assert_product_dirs_equal(inner)

    def test_missing_tolboot_stops_the_run(self):
        shutil.rmtree(self.path("tolboot"))
        result = self.run_tolinfo()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(result.stdout, console.head(self.win_root) + "".join([
            ".... Retrieving toluma information\n", "done ....\n",
            ".... Retrieving tolboot information\n",
            "toltar_read() error\n",
            "Impossible to tar the directory tolboot\n",
            f"Cannot read {self.win_root}\\tolboot: File not found.\n",
        ]))
        info = self.path("tolinfo")
        self.assertEqual(sorted(os.listdir(info)), sorted(
            ["sysversion.txt", "process.txt", "diskinfo.txt", "log.tar", "TOLUMA_DIR", "tolboot.tar"]))
        self.assertEqual(os.path.getsize(os.path.join(info, "tolboot.tar")), 0)
        self.assertEqual(os.listdir(self.path("tmp")), [])


def units(text):
    """Characters as Windows counts them: UTF-16 units (an emoji takes two)."""
    return len(text.encode("utf-16-le")) // 2


def as_piped(text):
    """Text as a piped run's console shows it: its UTF-8 bytes, which the
    harness reads one by one."""
    return text.encode("utf-8").decode("latin-1")


class LongInstallationTest(ArchiveCheck):
    """Installation directories as long as the trace log takes them (236
    characters, counted as the system counts them, whatever their byte
    length): the whole run completes, under names of the kind real
    installations have, in the scripts real installations use."""

    PARTS = ("Program Files (x86)", "Toluma Software", "Toluma Network Backup")
    # The letter that fills each name: one byte, two, three, and four bytes
    # for two characters (a Linux name takes at most 255 bytes, so the filling
    # is split into names of 50 letters).
    SCRIPTS = (("Latin", "v"), ("Cyrillic", "Ж"), ("Japanese", "日"), ("emoji", "\U0001F600"))
    LETTERS_PER_NAME = 50

    def move_installation(self, length, letter="v"):
        """Moves the installation to a directory whose Windows path has
        exactly length characters, the last ones made of letter."""
        self.moves = getattr(self, "moves", 0) + 1
        base = os.path.join(self.tmp, f"i{self.moves}")
        left = length - units(harness.win_path(base)) - 1
        parts = []
        for part in self.PARTS:
            if len(part) + 1 < left:
                parts.append(part)
                left -= len(part) + 1
        per = units(letter)
        while left > self.LETTERS_PER_NAME * per + 1:
            parts.append(letter * self.LETTERS_PER_NAME)
            left -= self.LETTERS_PER_NAME * per + 1
        parts.append(letter * (left // per) + "v" * (left % per))
        root = os.path.join(base, *parts)
        os.makedirs(os.path.dirname(root), exist_ok=True)
        os.rename(self.root, root)
        self.root = root
        self.win_root = harness.win_path(root)
        self.assertEqual(units(self.win_root), length)

    def test_long_installation_directories_give_complete_archives(self):
        for script, letter in self.SCRIPTS:
            for length in (60, 120, 236):
                with self.subTest(script=script, length=length):
                    self.move_installation(length, letter)
                    # The trace file is appended to: each run shows in a file of its own.
                    trace = self.path("log", "tolinfo5.lg1")
                    if os.path.exists(trace):
                        os.remove(trace)
                    for old in os.listdir(self.path("tmp")):
                        os.remove(self.path("tmp", old))
                    # The preference file of the daemon directory, the last one
                    # of the search path, is still found.
                    with open(self.path("tolumad", "tolinfo5.prf"), "w") as f:
                        f.write("TOLINFO5LOGLEVEL '30'\n")
                    result, archive = self.run_full()
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertEqual(result.stdout, console.full(as_piped(self.win_root), archive))
                    outer, inner = self.check_final_archive(archive)
                    self.assertEqual(set(outer),
                                     {"tolinfo"} | {f"tolinfo/{n}" for n in INFO_FILES})
                    self.assertEqual(outer["tolinfo/TOLUMA_DIR"][1], self.win_root.encode())
                    self.assert_product_dirs_equal(inner)
                    self.assertEqual(os.listdir(self.path("tmp")), [archive])
                    with open(trace, "rb") as f:
                        self.assertIn(b'LOG VARS RESET USING PREF, LOGLEVEL="30"', f.read())

    def test_one_character_more_than_the_trace_log_takes_stops_with_the_reason(self):
        for script, letter in self.SCRIPTS:
            with self.subTest(script):
                self.move_installation(237, letter)
                result = self.run_tolinfo()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines()[-2:], [
                    "Bad end: Impossible to get TOLUMA_DIR",
                    "The trace file log\\tolinfo5.lg1 cannot be opened: the installation "
                    "directory must be at most 236 characters long and its log directory "
                    "writable (location 464)"])
                self.assertFalse(os.path.exists(self.path("tolinfo")))


class SampleInstallationTest(ArchiveCheck):
    """The sample installation of the demo, whose tolumad directory holds
    tolumad.cfg, admin.cfg and portnum.cfg."""

    fixture = os.path.join(harness.REPO_DIR, "examples", "install")

    def test_full_run_reads_the_daemon_configuration(self):
        result, archive = self.run_full(env={"TOLINFO5LOGLEVEL": "50"})
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, console.full(self.win_root, archive))
        _, inner = self.check_final_archive(archive)
        self.assert_product_dirs_equal(inner)
        trace = self.trace()
        for name, value in (("PORT_NUMBER", "617"), ("ADMINSERVER", "backup-admin"),
                            ("MAX_LOGSIZE", "100000")):
            self.assertIn(f"loadqmxlist: Loadqmxlist: Propriete: {name}, Valeur: {value}", trace)
        # Read whole, and the start-up went through (the host name's reverse
        # lookup may fail under Wine: that is no start-up failure).
        self.assertNotIn("Error in configuration file", trace)
        self.assertNotIn("loadqmxvars [L", trace)
        self.assertNotIn("qmx_inienv2 [L", trace)


if __name__ == "__main__":
    unittest.main()
