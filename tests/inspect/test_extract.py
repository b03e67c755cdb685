"""tolinspect --extract: the flat tree of a sound archive, and every refusal
of a hostile one with nothing written, inside DIR or outside it."""

import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

from collection import TAR_MTIME, TOLINSPECT, add_dir, add_file, default_members, inner_tar, make_archive, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "acceptance"))
from harness import snapshot  # noqa: E402


def special(name, kind, target=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = target
    return info


class ExtractTest(unittest.TestCase):
    def setUp(self):
        # self.tmp/work is what an escaping name would reach; DIR is below it.
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-extract-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)
        self.dest = os.path.join(self.work, "out")

    def outer(self, build):
        """An outer archive written by build(tar), after a sound tolinfo/ directory."""
        path = os.path.join(self.tmp, "TOLINFO_h_01-01-26.tar")
        with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tar:
            add_dir(tar, "tolinfo/")
            build(tar)
        return path

    def test_sound_archive_gives_flat_tree(self):
        members = default_members()
        path = os.path.join(self.tmp, "TOLINFO_h_01-01-26.tar")
        make_archive(path, members)
        result = run("--extract", self.dest, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        tree = snapshot(self.dest)
        self.assertEqual(tree["tolinfo/sysversion.txt"], members["tolinfo/sysversion.txt"])
        self.assertEqual(tree["tolinfo/tolumad/tolumad.cfg"], b"PORT_NUMBER '617'\n")
        self.assertEqual(tree["tolinfo/log/product.log"], b"not a trace file\n")
        self.assertNotIn("tolinfo/log.tar", tree)
        self.assertEqual(tree["tolinfo/log"], "dir")
        mode = os.stat(os.path.join(self.dest, "tolinfo/log/product.log")).st_mode & 0o777
        self.assertEqual(mode, 0o644)
        # A second extraction into the same, now full, directory is refused.
        again = run("--extract", self.dest, path)
        self.assertEqual(again.returncode, 1)
        self.assertIn(b"not a new or empty directory", again.stderr)

    def test_hostile_names_and_types_refused(self):
        def members(*items):
            """A builder adding outer members: (name, bytes) pairs or special TarInfo."""
            def build(tar):
                for item in items:
                    if isinstance(item, tarfile.TarInfo):
                        tar.addfile(item)
                    else:
                        add_file(tar, *item)
            return build

        def log_tar(*items):
            """log.tar with log/ok.txt and the items, as an outer member."""
            buf = io.BytesIO()
            with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as inner:
                members(("log/ok.txt", b"ok\n"), *items)(inner)
            return ("tolinfo/log.tar", buf.getvalue())

        def sparse_log_tar():
            """An archive of tolinfo/a.txt and then tolinfo/log.tar stored
            sparse: a sound inner archive followed by a 4 MB hole."""
            src = os.path.join(self.tmp, "src")
            os.makedirs(os.path.join(src, "tolinfo"))
            with open(os.path.join(src, "tolinfo", "a.txt"), "wb") as f:
                f.write(b"written first\n")
            inner = os.path.join(src, "tolinfo", "log.tar")
            with open(inner, "wb") as f:
                f.write(inner_tar("log", {"ok.txt": b"ok\n"}))
            os.truncate(inner, 4 * 1024 * 1024)
            path = os.path.join(self.tmp, "sparse-inner.tar")
            subprocess.run(["tar", "-cSf", path, TAR_MTIME, "-C", src, "tolinfo/a.txt", "tolinfo/log.tar"], check=True)
            shutil.rmtree(src)
            self.assertLess(os.path.getsize(path), 1024 * 1024)
            return path

        evil = b"evil\n"
        cases = [
            ("absolute", members(("/tmp/evil.txt", evil)), "/tmp/evil.txt", "absolute name"),
            ("drive letter", members(("C:/evil.txt", evil)), "C:/evil.txt", "drive letter"),
            ("drive letter, lower case", members(("c:/evil.txt", evil)), "c:/evil.txt", "drive letter"),
            ("dot-dot", members(("tolinfo/../../evil.txt", evil)), "tolinfo/../../evil.txt", "'..'"),
            ("backslash", members(("tolinfo\\..\\evil.txt", evil)), "tolinfo\\..\\evil.txt", "backslash"),
            ("inner dot-dot", members(log_tar(("log/../../../evil.txt", evil))), "log/../../../evil.txt", "'..'"),
            ("inner outside its directory", members(log_tar(("tolc/evil.txt", evil))), "tolc/evil.txt",
             "outside the directory log/"),
            ("inner under a longer name", members(log_tar(("logx/evil.txt", evil))), "logx/evil.txt",
             "outside the directory log/"),
            # Only the last copy is written, but every copy is checked.
            ("inner dot-dot in an earlier copy", members(log_tar(("log/../../evil.txt", evil)), log_tar()),
             "log/../../evil.txt", "'..'"),
            ("symbolic link", members(special("tolinfo/link", tarfile.SYMTYPE, "/etc/passwd")),
             "tolinfo/link", "symbolic link"),
            ("hard link", members(special("tolinfo/hard", tarfile.LNKTYPE, "/etc/passwd")),
             "tolinfo/hard", "hard link"),
            ("inner link", members(log_tar(special("log/link", tarfile.SYMTYPE, "../../.."))),
             "log/link", "symbolic link"),
            ("device", members(special("tolinfo/dev", tarfile.CHRTYPE)), "tolinfo/dev", "device"),
            ("fifo", members(log_tar(special("log/fifo", tarfile.FIFOTYPE))), "log/fifo", "named pipe"),
            ("same name twice", members(("tolinfo/a.txt", b"1"), ("tolinfo/a.txt", b"2")),
             "tolinfo/a.txt", "collides"),
            ("inner over outer", members(("tolinfo/log/ok.txt", b"outer"), log_tar()), "log/ok.txt", "collides"),
            ("file under a file", members(("tolinfo/a", b"a file"), ("tolinfo/a/b", b"under it")),
             "tolinfo/a/b", "under the file tolinfo/a"),
            ("inner directory over a file", members(("tolinfo/log", b"a file"), log_tar()),
             "tolinfo/log.tar", "collides"),
            # Refused by the check pass, before tolinfo/a.txt is written.
            ("sparse inner archive", sparse_log_tar(), "tolinfo/log.tar", "is a sparse member"),
        ]
        for label, build, member, reason in cases:
            with self.subTest(label):
                path = build if isinstance(build, str) else self.outer(build)
                before = snapshot(self.tmp)
                result = run("--extract", self.dest, path)
                self.assertEqual(result.returncode, 1, result.stderr)
                stderr = result.stderr.decode()
                self.assertIn(member, stderr)
                self.assertIn(reason, stderr)
                self.assertEqual(snapshot(self.tmp), before)
                self.assertFalse(os.path.exists(self.dest))

    def test_sparse_member_refused(self):
        # A 10 GB member with one block of data, in an archive of some 20 KB.
        big = os.path.join(self.tmp, "big")
        with open(big, "wb") as f:
            f.seek(10 * 1000 ** 3)
            f.write(b"end")
        tolinfo = os.path.join(self.tmp, "src", "tolinfo")
        os.makedirs(tolinfo)
        shutil.move(big, os.path.join(tolinfo, "big"))
        path = os.path.join(self.tmp, "sparse.tar")
        subprocess.run(["tar", "-cSf", path, TAR_MTIME, "-C", os.path.join(self.tmp, "src"), "tolinfo"], check=True)
        shutil.rmtree(os.path.join(self.tmp, "src"))
        self.assertLess(os.path.getsize(path), 64 * 1024)
        result = run("--extract", self.dest, path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"tolinfo/big is a sparse member", result.stderr)
        self.assertFalse(os.path.exists(self.dest))

    def test_nested_archives_are_files(self):
        # An inner archive holding an archive nested ten deep: unpacked one
        # level only, the nested archive written as the file it is.
        data = b"deepest\n"
        for depth in range(10):
            buf = io.BytesIO()
            with tarfile.open(fileobj=buf, mode="w") as tar:
                add_file(tar, "n%d" % depth, data)
            data = buf.getvalue()
        path = self.outer(lambda tar: add_file(tar, "tolinfo/log.tar", inner_tar("log", {"nested.tar": data})))
        result = run("--extract", self.dest, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.dest, "tolinfo/log/nested.tar"), "rb") as f:
            self.assertEqual(f.read(), data)
        summary = run(path)
        self.assertEqual(summary.returncode, 0)

    def test_damaged_archive_writes_nothing(self):
        log = inner_tar("log", {"big.lg1": b"x" * 20000})
        path = self.outer(lambda tar: add_file(tar, "tolinfo/log.tar", log[:4096]))
        result = run("--extract", self.dest, path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"damaged", result.stderr)
        self.assertFalse(os.path.exists(self.dest))

    def test_unseekable_archive_refused_before_dir_exists(self):
        # The archive is read twice: a FIFO would hang the second reading, a
        # pipe would be empty.
        sound = self.outer(lambda tar: add_file(tar, "tolinfo/a.txt", b"a"))
        fifo = os.path.join(self.tmp, "archive.fifo")
        os.mkfifo(fifo)
        with open(sound, "rb") as f:
            data = f.read()
        for label, path, given in (("fifo", fifo, None), ("pipe", "/dev/stdin", data)):
            with self.subTest(label):
                result = subprocess.run([TOLINSPECT, "--extract", self.dest, path], input=given,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"refused: the archive is not a regular file; it is read twice", result.stderr)
                self.assertFalse(os.path.exists(self.dest))

    def test_dir_with_trailing_slash(self):
        path = self.outer(lambda tar: add_file(tar, "tolinfo/a.txt", b"a"))
        result = run("--extract", self.dest + "/", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(snapshot(self.dest), {"tolinfo": "dir", "tolinfo/a.txt": b"a"})
        # DIR/ through a link is refused as DIR is: nothing lands in the link's target.
        target = os.path.join(self.tmp, "elsewhere")
        os.makedirs(target)
        link = os.path.join(self.work, "link")
        os.symlink(target, link)
        for given in (link, link + "/", link + "/.", link + "/./", link + "//."):
            with self.subTest(given):
                result = run("--extract", given, path)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"is not a new or empty directory", result.stderr)
                self.assertEqual(os.listdir(target), [])

    def test_inner_archive_stored_twice_gives_its_last_copy(self):
        # log.tar appended again (tar -r): the last copy's files only, as tar
        # extracts it; a file in both copies is no collision.
        def build(tar):
            add_file(tar, "tolinfo/log.tar", inner_tar("log", {"both.txt": b"first", "stale.txt": b"first only"}))
            add_file(tar, "tolinfo/sysversion.txt", b"between the copies")
            add_file(tar, "tolinfo/log.tar", inner_tar("log", {"both.txt": b"second", "fresh.txt": b"second only"}))
        result = run("--extract", self.dest, self.outer(build))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(snapshot(self.dest), {
            "tolinfo": "dir", "tolinfo/sysversion.txt": b"between the copies", "tolinfo/log": "dir",
            "tolinfo/log/both.txt": b"second", "tolinfo/log/fresh.txt": b"second only"})
        self.assertIn(b"3 files, 35 bytes extracted into ", result.stdout)

    def test_full_volume_counted_in_blocks(self):
        # 400 files of one byte: 400 bytes, but 400 blocks of 4 KiB, more
        # than the 1 MiB volume holds. Nothing is written.
        volume = os.path.join(self.tmp, "volume")
        os.makedirs(volume)
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tolinspect-test", volume],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if mount.returncode != 0:
            self.skipTest("no small file system can be mounted here: " + mount.stderr.decode())
        self.addCleanup(subprocess.run, ["umount", volume])
        path = self.outer(lambda tar: [add_file(tar, "tolinfo/f%03d" % i, b"x") for i in range(400)])
        result = run("--extract", os.path.join(volume, "out") + "/", path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"in blocks of 4096 (400 of data)", result.stderr)
        self.assertEqual(os.listdir(volume), [])

    def test_failure_while_writing_removes_what_was_written(self):
        # A file size limit makes the second file fail (EFBIG) after the
        # first was written; what was written goes, an existing DIR stays.
        import resource
        import signal

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

        path = self.outer(lambda tar: (add_file(tar, "tolinfo/a/first.txt", b"first"),
                                       add_file(tar, "tolinfo/b/big.bin", b"x" * 200000)))
        for existing in (False, True):
            with self.subTest(existing=existing):
                if existing:
                    os.makedirs(self.dest)
                result = subprocess.run([TOLINSPECT, "--extract", self.dest, path], preexec_fn=limit,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"tolinfo/b/big.bin cannot write the file: File too large", result.stderr)
                self.assertEqual(snapshot(self.dest) if existing else os.path.exists(self.dest),
                                 {} if existing else False)

    def test_refusal_message_is_short_text(self):
        # Just under the 1,000,000 bytes of an extended header that the reader takes.
        name = "tolinfo/\x1b]0;owned\x07\x1b[2J\x9b" + "a" * 990000
        path = os.path.join(self.tmp, "long.tar")
        with tarfile.open(path, "w", format=tarfile.PAX_FORMAT) as tar:
            add_file(tar, name, b"x")
        result = run("--extract", self.dest, path)
        self.assertEqual(result.returncode, 1)
        message = result.stderr.decode("utf-8")
        self.assertLess(len(message), 600)
        self.assertIn("refused: member tolinfo/?]0;owned??[2J?aaa", message)
        self.assertIn("... (990024 bytes) has a name too long", message)
        self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", message))

    def test_existing_empty_dir_accepted(self):
        os.makedirs(self.dest)
        path = self.outer(lambda tar: add_file(tar, "tolinfo/a.txt", b"a"))
        result = run("--extract", self.dest, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(snapshot(self.dest), {"tolinfo": "dir", "tolinfo/a.txt": b"a"})


if __name__ == "__main__":
    unittest.main()
