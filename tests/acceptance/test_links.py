"""Links (made with ln -s; Wine shows a link to a directory as a directory
with the reparse-point attribute, as Windows shows a junction) in the trees
the tool removes and in the trees it packs.

Removing a link must remove the link alone. Wine opens the target when asked
for the link itself, so there the removal is refused and the link stays;
Windows removes it. Either way nothing outside the tree may change."""

import io
import os
import re
import shutil
import tarfile
import unittest

import console
import harness
from test_archive import ArchiveCheck

CLEANTREE_EXE = os.path.join(harness.BIN_DIR, "cleantree.exe")


class CleanDirLinkTest(harness.InstallTestCase):
    """clean_dir itself, through a helper program, on trees with links."""

    def setUp(self):
        super().setUp()
        self.outside = os.path.join(self.tmp, "outside")
        os.makedirs(os.path.join(self.outside, "sub"))
        for rel, data in (("victim.txt", b"keep me"), ("sub/deep.txt", b"deep")):
            with open(os.path.join(self.outside, rel), "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(self.tmp, "empty_outside"))
        self.tree = os.path.join(self.tmp, "tree")
        self.make_tree()

    def make_tree(self):
        os.makedirs(os.path.join(self.tree, "real"), exist_ok=True)
        with open(os.path.join(self.tree, "real", "f.txt"), "wb") as f:
            f.write(b"inside")

    @staticmethod
    def outside_tree(snap):
        return {k: v for k, v in snap.items() if k != "tree" and not k.startswith("tree" + os.sep)}

    def clean(self, path):
        result = harness.run_exe(CLEANTREE_EXE, [harness.win_path(path)], env=harness.clean_env())
        match = re.fullmatch(r"clean_dir (-?\d+) L(\d+)\n", result.stdout)
        self.assertIsNotNone(match, result.stdout)
        return int(match.group(1)), int(match.group(2))

    def test_links_are_removed_alone_or_left(self):
        # name in the tree, link target
        cases = [("dirlink", "../outside"), ("emptylink", "../empty_outside"), ("up", "..")]
        for name, target in cases:
            with self.subTest(name):
                os.symlink(target, os.path.join(self.tree, name))
                before = harness.snapshot(self.tmp)
                result, errloc = self.clean(self.tree)
                link = os.path.join(self.tree, name)
                self.assertEqual(self.outside_tree(harness.snapshot(self.tmp)),
                                 self.outside_tree(before))
                if os.path.lexists(link):
                    # The link could not be removed on its own, so it stays.
                    self.assertEqual((result, errloc), (0, 86))
                    os.unlink(link)
                else:
                    self.assertEqual(result, -1)
                    self.assertFalse(os.path.lexists(self.tree))
                self.make_tree()

    def test_the_given_path_as_a_link_is_never_followed(self):
        link = os.path.join(self.tmp, "linked_tree")
        os.symlink("outside", link)
        before = harness.snapshot(self.outside)
        result, errloc = self.clean(link)
        self.assertEqual(harness.snapshot(self.outside), before)
        if os.path.lexists(link):
            self.assertEqual((result, errloc), (0, 66))
        else:
            self.assertEqual((result, errloc), (-1, 64))

    def test_dangling_link(self):
        os.symlink("/nonexistent-tolinfo-target", os.path.join(self.tree, "dangling"))
        result, errloc = self.clean(self.tree)
        # Wine does not list a dangling link, so the emptied directory cannot
        # be removed; Windows lists it as a reparse point and removes it.
        self.assertFalse(os.path.exists(os.path.join(self.tree, "real")))
        if os.path.lexists(os.path.join(self.tree, "dangling")):
            self.assertEqual((result, errloc), (0, 98))
        else:
            self.assertEqual(result, -1)
            self.assertFalse(os.path.lexists(self.tree))


class InformationDirectoryLinkTest(harness.InstallTestCase):
    """A run on an installation whose information directory holds links."""

    def check_run(self, make_links):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "victim.txt"), "wb") as f:
            f.write(b"someone else's file")
        make_links()
        before_outside = harness.snapshot(outside)
        before_install = {k: v for k, v in harness.snapshot(self.root).items()
                          if not k.startswith("tolinfo")}
        result = self.run_tolinfo()
        self.assertEqual(harness.snapshot(outside), before_outside)
        after_install = harness.snapshot(self.root)
        for rel, content in before_install.items():
            if rel.startswith("log"):   # the run's own trace file grows
                continue
            self.assertEqual(after_install.get(rel), content, rel)
        if result.returncode == 1:
            info = self.win_root + "\\tolinfo"
            self.assertEqual(result.stdout, console.BANNER + console.locations(self.win_root) +
                             f"Impossible to delete the directory {info}\n")
        else:
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertFalse(os.path.lexists(self.path("tolinfo")))
        return result

    def test_link_inside_the_information_directory(self):
        def links():
            os.makedirs(self.path("tolinfo"))
            os.symlink("../../outside", self.path("tolinfo", "ext"))
        self.check_run(links)

    def test_information_directory_is_itself_a_link(self):
        self.check_run(lambda: os.symlink("../outside", self.path("tolinfo")))

    def test_link_back_to_the_installation(self):
        def links():
            os.makedirs(self.path("tolinfo"))
            os.symlink("..", self.path("tolinfo", "up"))
        self.check_run(links)


class PackedLinkTest(ArchiveCheck):
    """Links inside the product directories are followed when packed."""

    def test_log_directory_behind_a_link_is_packed(self):
        elsewhere = os.path.join(self.tmp, "otherdisk")
        os.makedirs(elsewhere)
        with open(os.path.join(elsewhere, "moved.lg1"), "wb") as f:
            f.write(b"moved log\n" * 100)
        os.symlink(elsewhere, self.path("log", "old"))
        result = self.run_tolinfo()
        self.assertEqual(result.returncode, 0, result.stdout)
        archive = [n for n in os.listdir(self.path("tmp")) if n.endswith(".tar")]
        self.assertEqual(len(archive), 1, os.listdir(self.path("tmp")))
        with tarfile.open(self.path("tmp", archive[0])) as outer:
            log_tar = outer.extractfile("tolinfo/log.tar").read()
        with tarfile.open(fileobj=io.BytesIO(log_tar)) as inner:
            self.assertEqual(inner.getmember("log/old").type, tarfile.DIRTYPE)
            self.assertEqual(inner.extractfile("log/old/moved.lg1").read(), b"moved log\n" * 100)

    def test_link_loops_are_left_out_and_named(self):
        # Links back to the directory itself and to one two levels up; the
        # run goes on, and the free-space estimate does not stumble on them.
        os.symlink(".", self.path("log", "loop"))
        os.makedirs(self.path("log", "sub"))
        with open(self.path("log", "sub", "kept.lg1"), "wb") as f:
            f.write(b"kept\n")
        os.symlink("..", self.path("log", "sub", "up"))
        os.symlink(".", self.path("tolc", "sub", "self"))
        result, archive = self.run_full(env={"TOLINFO5LOGLEVEL": "10"})
        self.assertEqual(result.returncode, 0, result.stdout)

        w = self.win_root
        def loop(link, target):
            return f"{w}\\{link} is a link back to {w}\\{target}; not packed again\n"
        expected = console.full(w, archive)
        expected = expected.replace(
            ".... Retrieving tolboot information\n",
            loop("log\\loop", "log") + loop("log\\sub\\up", "log") +
            ".... Retrieving tolboot information\n")
        expected = expected.replace(
            ".... Retrieving language information\n",
            loop("tolc\\sub\\self", "tolc\\sub") + ".... Retrieving language information\n")
        self.assertEqual(result.stdout, expected)
        record = harness.run_record(self.path("tmp", archive))
        self.assertEqual(record["notes"], [
            {"kind": "loop", "path": f"{w}\\{link}", "member": link.replace("\\", "/"),
             "target": f"{w}\\{target}", "figures": {}}
            for link, target in (("log\\loop", "log"), ("log\\sub\\up", "log"),
                                 ("tolc\\sub\\self", "tolc\\sub"))])

        _, inner = self.check_final_archive(archive)
        self.assertEqual(set(inner["tolinfo/log.tar"]), {
            "log", "log/product.log", "log/sub", "log/sub/kept.lg1", "log/tolinfo5.lg1",
            "log/tolumad.lg1"})
        self.assertEqual(set(inner["tolinfo/tolc.tar"]), {
            "tolc", "tolc/sub", "tolc/sub/state.dat", "tolc/tolc.cfg"})
        trace = self.trace()
        for link, target in (("log/loop", "log"), ("log/sub/up", "log"),
                             ("tolc/sub/self", "tolc/sub")):
            self.assertRegex(trace, rf"toltar_read( \[L\d+\])?: Directory '{link}' is a link back "
                             rf"to '{target}': not read again( \(.*\))?\r\n")

    def test_links_to_the_tools_own_output_are_left_out(self):
        """A link that leads to the information directory, or to the archive
        being written there, is left out and named once: the run goes on, as
        it would fail reading a file it is writing."""
        w = self.win_root
        name = os.path.basename(self.root)
        # link in log, its target, where the walk meets the tool's output
        cases = (("up", "..", "up\\tolinfo"),
                 ("up", "../..", f"up\\{name}\\tolinfo"),
                 ("info", "../tolinfo", "info"),
                 ("own.tar", "../tolinfo/log.tar", "own.tar"))
        for link, target, met in cases:
            with self.subTest(target):
                os.symlink(target, self.path("log", link))
                result, archive = self.run_full()
                os.unlink(self.path("log", link))
                self.assertEqual(result.returncode, 0, result.stdout)
                lines = [line for line in result.stdout.splitlines() if "own output" in line]
                self.assertEqual(lines, [f"{w}\\log\\{met} leads to the tool's own output; "
                                         "not packed"])
                member = "log/" + met.replace("\\", "/")
                record = harness.run_record(self.path("tmp", archive))
                self.assertIn({"kind": "own_output", "path": f"{w}\\log\\{met}",
                               "member": member, "figures": {}},
                              record["notes"])
                _, inner = self.check_final_archive(archive)
                packed = inner["tolinfo/log.tar"]
                self.assertIn("log/product.log", packed)
                self.assertEqual([m for m in packed if m == member or m.startswith(member + "/")],
                                 [])
                os.remove(self.path("tmp", archive))

if __name__ == "__main__":
    unittest.main()
