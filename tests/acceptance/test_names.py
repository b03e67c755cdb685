"""File names outside the old ANSI code pages and names of any length: a
full run packs them, and GNU tar, bsdtar and Python's tarfile each read every
member with its exact UTF-8 name and its bytes, without a warning."""

import io
import os
import re
import subprocess
import tarfile
import unittest

import harness

JAPANESE_60 = "東京都の春夏秋冬" * 7 + "日本語名"   # 60 characters, 180 bytes in UTF-8
DEEP = ["configuration_directory_first_level_0123456789",
        "second_level_directory_with_a_long_name_abcdef",
        "third_level_directory_holding_the_deep_file_xy",
        "a_file_with_a_rather_long_name_as_well.log"]

# Member names in log.tar (under "log/") and their contents.
FILES = {
    "日本語のファイル.txt": b"japanese\n",
    "Документы/отчёт.log": b"cyrillic\n" * 100,
    "Ελληνικά.txt": "ελληνικά\n".encode(),
    "emoji_😀.txt": b"emoji\n",
    JAPANESE_60: b"sixty characters\n" * 40,
    "/".join(DEEP): b"deep\n" * 300,
}


class NamesTest(harness.InstallTestCase):

    maxDiff = None

    def setUp(self):
        super().setUp()
        self.expected = {}   # member name -> bytes, None for a directory
        for name, data in FILES.items():
            path = self.path("log", *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            self.expected["log/" + name] = data
        for name in ["Документы"] + ["/".join(DEEP[:i]) for i in (1, 2, 3)]:
            self.expected["log/" + name] = None
        for name in os.listdir(self.path("log")):
            path = self.path("log", name)
            if os.path.isfile(path) and "log/" + name not in self.expected:
                with open(path, "rb") as f:
                    self.expected["log/" + name] = f.read()
        self.expected["log"] = None

    def log_tar(self):
        """log.tar from the final archive, written out for the readers."""
        tmp = self.path("tmp")
        names = [n for n in os.listdir(tmp) if re.fullmatch(r"TOLINFO_.*\.tar", n)]
        self.assertEqual(len(names), 1, names)
        with tarfile.open(os.path.join(tmp, names[0])) as outer:
            data = outer.extractfile("tolinfo/log.tar").read()
        path = os.path.join(self.tmp, "log.tar")
        with open(path, "wb") as f:
            f.write(data)
        return path, data

    def run_reader(self, *args, cwd=None):
        proc = subprocess.run(args, capture_output=True, cwd=cwd, timeout=60,
                              env=dict(os.environ, LANG="C.UTF-8"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"", f"{args[0]} warns")
        return proc.stdout

    def extracted(self, top):
        """Files and directories under top: relative name -> bytes or None."""
        tree = {}
        for here, dirs, files in os.walk(top):
            for name in dirs:
                tree[os.path.relpath(os.path.join(here, name), top)] = None
            for name in files:
                with open(os.path.join(here, name), "rb") as f:
                    tree[os.path.relpath(os.path.join(here, name), top)] = f.read()
        return tree

    def test_every_name_is_packed_and_read_back_by_three_readers(self):
        self.assertGreater(len(JAPANESE_60.encode()), 155)
        self.assertGreater(len("log/" + "/".join(DEEP)), 180)
        result = self.run_tolinfo()
        self.assertEqual(result.returncode, 0, result.stdout)
        path, data = self.log_tar()

        # The trace file grows while the run packs it: compare its size only.
        trace = "log/tolinfo5.lg1"
        with tarfile.open(fileobj=io.BytesIO(data), encoding="utf-8", errors="strict") as tar:
            members = {m.name: m for m in tar.getmembers()}
            self.assertEqual(set(members), set(self.expected) | {trace})
            for name, member in members.items():
                with self.subTest(name=name):
                    if self.expected.get(name, b"") is None:
                        self.assertTrue(member.isdir())
                    elif name != trace:
                        self.assertEqual(tar.extractfile(member).read(), self.expected[name])
                    # Only a name no ustar split can hold needs an extended header.
                    self.assertEqual("path" in member.pax_headers, name == "log/" + JAPANESE_60)
            sizes = {name: m.size for name, m in members.items()}

        want = set(self.expected) | {trace}
        # GNU tar and bsdtar: the names as listed, then the extracted files.
        gnu = self.run_reader("tar", "--quoting-style=literal", "-tf", path).decode().splitlines()
        self.assertEqual(set(gnu), want)
        bsd = self.run_reader("bsdtar", "-tf", path).decode().splitlines()
        self.assertEqual(set(bsd), want)
        for reader in ("tar", "bsdtar"):
            with self.subTest(reader=reader):
                out = os.path.join(self.tmp, "x-" + reader)
                os.makedirs(out)
                self.run_reader(reader, "-xf", path, cwd=out)
                tree = self.extracted(out)
                self.assertEqual(set(tree), want)
                self.assertEqual(len(tree.pop(trace)), sizes[trace])
                self.assertEqual(tree, {n: d for n, d in self.expected.items()})


if __name__ == "__main__":
    unittest.main()
