"""tolinspect --diff on hand-made archives: what changed between two
collection archives, by meaning (settings, pairs, files by digest, processes,
volumes, error groups, findings), in its text and its JSON."""

import json
import os
import subprocess
import tarfile
import tempfile
import unittest

from collection import (DISKINFO, NOW, PROCESSES, TAR_MTIME, EmptyFilesTar, add_file, default_members, inner_tar,
                        make_archive, run, stamp)


def trace(groups):
    """A trace file with count error lines of each (function, module, site)."""
    lines = []
    for (function, module, site), count in groups.items():
        for i in range(count):
            lines.append("%s E%04d%04d tolumad5 (412) %s: failure %d\r\n" % (stamp(600 + i), module, site, function, i))
    return "".join(lines).encode()


def log_tar(files):
    return inner_tar("log", files)


class DiffTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def archive(self, name, changes):
        members = default_members()
        members.update(changes)
        path = os.path.join(self.dir.name, name)
        make_archive(path, members)
        return path

    def diff(self, old, new):
        result = run("--json", "--diff", old, new)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_every_section_of_a_changed_installation(self):
        old = self.archive("TOLINFO_host1_12-14-26.tar", {
            "tolinfo/tolumad.tar": inner_tar("tolumad", {"tolumad.cfg": b"PORT_NUMBER '7000'\nADMINSERVER 'adm1'\n"}),
            "tolinfo/log.tar": log_tar({"kept.txt": b"same", "gone.txt": b"old file",
                                        "edited.txt": b"aaaa", "grown.txt": b"12"}),
            "tolinfo/process.txt": PROCESSES.encode(),
        })
        new = self.archive("TOLINFO_host1_12-15-26.tar", {
            "tolinfo/tolumad.tar": inner_tar("tolumad", {"tolumad.cfg": b"ADMINSERVER 'adm2'\nBROKEN 1\n"}),
            # edited.txt keeps its size and time: only its digest tells.
            "tolinfo/log.tar": log_tar({"kept.txt": b"same", "new.txt": b"new file",
                                        "edited.txt": b"aaab", "grown.txt": b"1234"}),
            "tolinfo/process.txt": (PROCESSES.replace("1280           612            12             tolumad5.exe   \r\n",
                                                      "1300           612            1              notepad.exe    \r\n"
                                                      "1301           612            1              notepad.exe    \r\n")).encode(),
            "tolinfo/diskinfo.txt": DISKINFO.replace("5368709120 ", "1073741824 ").encode(),
            "tolinfo/sysversion.txt": b"Professional (Build 9600)",
            "tolinfo/lang.tar": None,
        })
        d = self.diff(old, new)
        self.assertEqual(d["format"], 1)
        self.assertEqual((d["old"]["name"], d["old"]["path"], d["old"]["host"]),
                         ("TOLINFO_host1_12-14-26.tar", old, "host1"))
        self.assertEqual(d["warnings"], [])

        # The port from the file's PORT_NUMBER to the default; the server gone
        # too, as the product keeps its defaults for a file with a syntax error.
        settings = {s["name"]: s for s in d["settings"]}
        self.assertEqual(settings["node.port"]["old"], {"value": 7000, "source": "tolumad.cfg"})
        self.assertEqual(settings["node.port"]["new"]["source"], "default")
        self.assertEqual((settings["node.admin_server"]["old"]["value"], settings["node.admin_server"]["new"]["value"]),
                         ("adm1", None))
        self.assertNotIn("node.no_daemon", settings)

        # Pairs removed and changed; a syntax error that appeared.
        [cfg] = [c for c in d["configuration"] if c["file"] == "tolumad.cfg"]
        self.assertEqual(sorted((p["name"], p["old"], p["new"]) for p in cfg["pairs"]),
                         [("ADMINSERVER", "adm1", "adm2"), ("PORT_NUMBER", "7000", None)])
        self.assertEqual(cfg["error"]["old"], None)
        self.assertEqual((cfg["error"]["new"]["line"], cfg["error"]["new"]["text"]), (2, "BROKEN 1"))

        # Files of log: added, removed, changed by content alone and by size.
        dirs = {x["archive"]: x for x in d["directories"]}
        log = dirs["tolinfo/log.tar"]
        self.assertEqual([f["name"] for f in log["added"]], ["log/new.txt"])
        self.assertEqual([f["name"] for f in log["removed"]], ["log/gone.txt"])
        self.assertEqual({f["name"]: f["changes"] for f in log["changed"]},
                         {"log/edited.txt": ["content"], "log/grown.txt": ["size", "content"]})
        self.assertEqual(log["totals"], {"old_files": 4, "new_files": 4, "old_bytes": 18, "new_bytes": 20,
                                         "added": 1, "removed": 1, "changed": 2, "unchanged": 1, "not_compared": 0})
        edited = log["changed"][0]
        self.assertNotEqual(edited["old"]["digest"], edited["new"]["digest"])
        self.assertEqual(len(edited["old"]["digest"]), 16)
        # A directory whose archive is gone: every file removed.
        self.assertEqual(dirs["tolinfo/lang.tar"]["totals"]["removed"], 1)
        self.assertEqual(dirs["tolinfo/tolc.tar"]["totals"]["unchanged"], 1)

        # System, processes by name with counts, a volume's use.
        self.assertEqual((d["system"]["old"]["build"], d["system"]["new"]["build"]), (7601, 9600))
        self.assertEqual({p["name"]: (p["old"], p["new"]) for p in d["processes"]},
                         {"tolumad5.exe": (1, 0), "notepad.exe": (0, 2)})
        self.assertEqual([(v["root"], v["old"]["free_bytes"], v["new"]["free_bytes"]) for v in d["disks"]],
                         [("d:\\", 5368709120, 1073741824)])
        # Findings whose outcome changed: the missing lang.tar, the syntax error.
        findings = {f["check"]: (f["old"], f["new"]) for f in d["findings"]}
        self.assertEqual(findings["reports_present"], ("ok", "fail"))
        self.assertEqual(findings["configuration_syntax"], ("ok", "fail"))
        self.assertNotIn("archives_readable", findings)

        # The same in words.
        text = run("--diff", old, new).stdout.decode()
        for line in ("  node.port                    7000 (tolumad.cfg) -> 617 (default)\n",
                     "    removed  PORT_NUMBER: 7000 -> absent\n",
                     "    changed  ADMINSERVER: adm1 -> adm2\n",
                     "    syntax error appeared: none -> line 2: BROKEN 1\n",
                     "  tolinfo/log.tar: 1 added, 1 removed, 2 changed, 1 unchanged; files 4 -> 4, bytes 18 -> 20\n",
                     "    added    log/new.txt (8 bytes, ",
                     "    removed  log/gone.txt (8 bytes, ",
                     "    changed  log/edited.txt (content): 4 bytes, ",
                     "  appeared  notepad.exe                  0 -> 2\n",
                     "  gone      tolumad5.exe                 1 -> 0\n",
                     "  reports_present          ok -> fail  "):
            self.assertIn(line, text)

    def test_error_groups_new_gone_and_much_more_frequent(self):
        # At least twice as many lines and at least 10 more: each bound met
        # exactly, and missed by one.
        old_groups = {("stays", 2011, 1): 10, ("tripled", 2011, 2): 5, ("almost", 2011, 3): 10,
                      ("few", 2011, 4): 3, ("enough", 2011, 5): 3, ("gone", 2011, 6): 1}
        new_groups = {("stays", 2011, 1): 20, ("tripled", 2011, 2): 15, ("almost", 2011, 3): 19,
                      ("few", 2011, 4): 12, ("enough", 2011, 5): 13, ("fresh", 2012, 7): 1}
        old = self.archive("TOLINFO_h_12-14-26.tar", {"tolinfo/log.tar": log_tar({"tolumad5.lg1": trace(old_groups)})})
        new = self.archive("TOLINFO_h_12-15-26.tar", {"tolinfo/log.tar": log_tar({"tolumad5.lg1": trace(new_groups)})})
        d = self.diff(old, new)
        self.assertEqual(sorted((g["function"], g["change"], g["old"], g["new"]) for g in d["error_groups"]),
                         [("enough", "more_frequent", 3, 13), ("fresh", "new", 0, 1), ("gone", "gone", 1, 0),
                          ("stays", "more_frequent", 10, 20), ("tripled", "more_frequent", 5, 15)])
        text = run("--diff", old, new).stdout.decode()
        self.assertIn("  new   fresh (module 2012, site 7): 0 -> 1 lines\n", text)

    def test_two_hosts_and_the_run_record(self):
        record = {"format": 1, "host": {"name": "alpha", "file_name_part": "alpha"}, "answer": "no",
                  "settings": {"trace_level": {"value": 20, "source": "default"}}}
        old = self.archive("TOLINFO_alpha_12-14-26.tar", {"tolinfo/runinfo.json": json.dumps(record).encode()})
        record["settings"]["trace_level"] = {"value": 40, "source": "environment"}
        record["host"]["name"] = "ALPHA"
        same = self.archive("TOLINFO_ALPHA_12-15-26.tar", {"tolinfo/runinfo.json": json.dumps(record).encode()})
        other = self.archive("TOLINFO_beta_12-15-26.tar", {})

        # One host (names differ only in case), both with a record: its settings compared.
        d = self.diff(old, same)
        self.assertEqual((d["warnings"], d["notes"]), ([], []))
        self.assertEqual(d["settings"], [{"name": "settings.trace_level", "old": {"value": 20, "source": "default"},
                                          "new": {"value": 40, "source": "environment"}}])
        # Another host without a record: compared with a warning, on what both have.
        d = self.diff(old, other)
        self.assertEqual(d["warnings"], ["the archives come from two hosts: alpha (old) and beta (new)"])
        self.assertEqual(d["notes"], ["the new archive has no readable run record: the run's settings are not compared"])
        self.assertEqual(d["settings"], [])
        self.assertEqual({f["check"]: (f["old"], f["new"]) for f in d["findings"]}["run_record"], ("ok", "warn"))
        text = run("--diff", old, other).stdout.decode()
        self.assertIn("Warning: the archives come from two hosts: alpha (old) and beta (new)\n", text)
        self.assertIn("\n== Settings ==\n  no change\n", text)

    def test_the_same_archive_shows_no_change(self):
        path = self.archive("TOLINFO_h_12-14-26.tar", {})
        d = self.diff(path, path)
        for section in ("settings", "configuration", "processes", "disks", "error_groups", "findings"):
            self.assertEqual(d[section], [], section)
        self.assertIsNone(d["system"])
        self.assertTrue(all(x["totals"]["unchanged"] == x["totals"]["old_files"] for x in d["directories"]))

    def test_a_pair_name_holding_hash_and_digits_is_a_name(self):
        # Names of their own, not a name met again: neither parsed as an
        # occurrence (a number past int once ended tolinspect) nor taken for
        # the second B.
        def cfg(text):
            return {"tolinfo/tolumad.tar": inner_tar("tolumad", {"tolumad.cfg": text})}
        old = self.archive("TOLINFO_h_12-14-26.tar", cfg(b"A#99999999999 '1'\nB 'x'\nB#2 'y'\n"))
        new = self.archive("TOLINFO_h_12-15-26.tar", cfg(b"A#99999999999 '2'\nB 'x'\nB 'z'\nB#2 'y'\n"))
        (entry,) = self.diff(old, new)["configuration"]
        self.assertEqual([(p["name"], p["occurrence"], p["old"], p["new"]) for p in entry["pairs"]],
                         [("A#99999999999", 1, "1", "2"), ("B", 2, None, "z")])

    def test_inner_archive_stored_twice_compared_as_its_last_copy(self):
        last = log_tar({"both.txt": b"second", "fresh.txt": b"second only"})
        old = self.archive("TOLINFO_h_12-14-26.tar", {"tolinfo/log.tar": last})
        new = self.archive("TOLINFO_h_12-15-26.tar", {
            "tolinfo/log.tar": log_tar({"both.txt": b"first", "stale.txt": b"first only"})})
        with tarfile.open(new, "a") as tar:
            add_file(tar, "tolinfo/log.tar", last)
        log = {x["archive"]: x for x in self.diff(old, new)["directories"]}["tolinfo/log.tar"]
        self.assertEqual((log["added"], log["removed"], log["changed"]), ([], [], []))
        self.assertEqual((log["totals"]["old_files"], log["totals"]["new_files"]), (2, 2))

    def test_content_compared_as_the_bytes_it_stands_for(self):
        def gnu_log(name, files):
            """log.tar made by GNU tar, holes stored as holes, of the files
            {name: write} that each write(f) makes, at inner_tar's time."""
            src = os.path.join(self.dir.name, name)
            os.makedirs(os.path.join(src, "log"))
            for file, write in files.items():
                path = os.path.join(src, "log", file)
                with open(path, "wb") as f:
                    write(f)
                os.utime(path, (int(NOW), int(NOW)))
            out = os.path.join(self.dir.name, name + ".tar")
            subprocess.run(["tar", "-cSf", out, "--sort=name", TAR_MTIME, "-C", src, "log"], check=True)
            with open(out, "rb") as f:
                return f.read()

        def holes(f):
            # Data, a hole of 1 MiB, data, a hole at the end.
            f.write(b"head")
            f.seek(1 << 20)
            f.write(b"middle")
            f.truncate(2 << 20)

        def hole_of(size):
            return lambda f: (f.write(b"x"), f.truncate(size))

        dense = b"head" + bytes((1 << 20) - 4) + b"middle" + bytes((1 << 20) - 6)
        cut = log_tar({"data.bin": b"x" * 20000})[:4096]
        huge = gnu_log("huge", {"data.bin": hole_of(1 << 40)})
        # The bound (1 GiB for archives this small) holds for all the holes of
        # an archive: the first file's are hashed, the second's would pass it.
        two = gnu_log("two", {"a.bin": hole_of(600 << 20), "b.bin": hole_of(600 << 20)})
        cases = [
            ("sparse and dense", log_tar({"data.bin": dense}), gnu_log("sparse", {"data.bin": holes}), {}),
            ("both cut at the same place", cut, cut, {"log/data.bin": ["content"]}),
            ("1 TiB of holes", huge, huge, {"log/data.bin": ["content"]}),
            ("holes past the bound in all", two, two, {"log/b.bin": ["content"]}),
        ]
        for label, old_log, new_log, changes in cases:
            with self.subTest(label):
                old = self.archive("TOLINFO_h_12-14-26.tar", {"tolinfo/log.tar": old_log})
                new = self.archive("TOLINFO_h_12-15-26.tar", {"tolinfo/log.tar": new_log})
                d = self.diff(old, new)
                log = {x["archive"]: x for x in d["directories"]}["tolinfo/log.tar"]
                self.assertEqual({f["name"]: f["changes"] for f in log["changed"]}, changes)
                self.assertEqual(log["totals"]["unchanged"], log["totals"]["new_files"] - len(changes))
                past_bound = label in ("1 TiB of holes", "holes past the bound in all")
                self.assertEqual([n for n in d["notes"] if "holes" in n], [
                    "the %s archive has 1 file whose holes pass the bound on zeros hashed (200 times the "
                    "archive's size, at least 1024 MiB): its content is not known to be the same" % side
                    for side in ("old", "new")] if past_bound else [])

    def test_usage_and_unreadable_archives(self):
        path = self.archive("TOLINFO_h_12-14-26.tar", {})
        for args, status, message in (
                (["--diff", path], 2, "--diff needs two archives"),
                (["--diff", path, path, path], 2, "--diff compares its two archives and takes no other"),
                (["--diff", path, path, "--extract", "x"], 2, "--diff and --extract cannot be combined"),
                (["--diff", path, os.path.join(self.dir.name, "none.tar")], 1, "none.tar: No such file"),
                (["--diff", self.dir.name, path], 1, "is a directory")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr.decode())


class ListingLimitTest(unittest.TestCase):
    """At most 200,000 files of an archive's packed directories are listed
    and compared; the others are only counted. Two archives alike but for
    one file: one with 200,001 files, one with 200,000."""

    LIMIT = 200000

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.over = cls.archive("TOLINFO_h_12-14-26.tar", cls.LIMIT + 1)
        cls.at = cls.archive("TOLINFO_h_12-15-26.tar", cls.LIMIT)
        # The same as the larger one without tolboot.tar: one file fewer comes
        # before log's last, which is listed here but not in the larger one.
        cls.without_tolboot = cls.archive("TOLINFO_h_12-16-26.tar", cls.LIMIT + 1, drop="tolinfo/tolboot.tar")
        # log.tar over the limit, then appended again as the smaller one's.
        cls.over_then_at = cls.archive("TOLINFO_h_12-17-26.tar", cls.LIMIT + 1)
        with tarfile.open(cls.over_then_at, "a") as tar:
            add_file(tar, "tolinfo/log.tar", EmptyFilesTar("log", cls.LIMIT - 4))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def archive(cls, name, files, drop=None):
        # The limit counts the files of all packed directories together. The
        # four others hold a file each and come first, so that it is met in
        # log, which is last: the file beyond it is log's last, the one the
        # smaller archive lacks.
        members = default_members()
        del members["tolinfo/log.tar"]
        if drop:
            del members[drop]
        members["tolinfo/log.tar"] = EmptyFilesTar("log", files - 4)
        path = os.path.join(cls.dir.name, name)
        make_archive(path, members)
        return path

    def diff(self, *args):
        result = run(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_the_file_beyond_the_limit_is_counted_not_compared(self):
        d = json.loads(self.diff("--json", "--diff", self.over, self.at))
        self.assertEqual((d["old"]["files_not_listed"], d["new"]["files_not_listed"]), (1, 0))
        note = ("the old archive has more than 200000 files (or 16 MiB of names) in its packed directories: "
                "1 of them counted, not compared")
        self.assertEqual([n for n in d["notes"] if "packed directories" in n], [note])
        # log's last file is in neither list: it is not known to be removed.
        dirs = {x["archive"]: x for x in d["directories"]}
        log = dirs.pop("tolinfo/log.tar")
        self.assertEqual((log["added"], log["removed"], log["changed"]), ([], [], []))
        self.assertEqual(log["totals"], {"old_files": self.LIMIT - 4, "new_files": self.LIMIT - 4, "old_bytes": 0,
                                         "new_bytes": 0, "added": 0, "removed": 0, "changed": 0,
                                         "unchanged": self.LIMIT - 4, "not_compared": 0})
        self.assertEqual([x["totals"]["unchanged"] for x in dirs.values()], [1, 1, 1, 1])

        # The other way round, in words and on the page.
        text = self.diff("--diff", self.at, self.over)
        self.assertIn("\nNote: " + note.replace("old", "new") + "\n", text)
        self.assertNotIn("old archive has more", text)
        self.assertIn("  tolinfo/log.tar: 0 added, 0 removed, 0 changed, {0} unchanged; files {0} -> {0}, bytes 0 -> 0\n"
                      .format(self.LIMIT - 4), text)
        # log's last file, listed in the new archive only, is in both: it is
        # not called added while the old listing stopped before it; tolboot's
        # file, listed in the old one only, is removed: the new one is whole.
        d = json.loads(self.diff("--json", "--diff", self.over, self.without_tolboot))
        dirs = {x["archive"]: x for x in d["directories"]}
        self.assertEqual((dirs["tolinfo/log.tar"]["added"], dirs["tolinfo/log.tar"]["totals"]["not_compared"]), ([], 1))
        self.assertEqual([f["name"] for f in dirs["tolinfo/tolboot.tar"]["removed"]], ["tolboot/boot.log"])
        self.assertIn(", 1 not compared; files {0} -> {1},".format(self.LIMIT - 4, self.LIMIT - 3),
                      self.diff("--diff", self.over, self.without_tolboot))
        # The other way round the file is not removed either.
        d = json.loads(self.diff("--json", "--diff", self.without_tolboot, self.over))
        log = {x["archive"]: x for x in d["directories"]}["tolinfo/log.tar"]
        self.assertEqual((log["removed"], log["totals"]["not_compared"]), ([], 1))

        # Only the last copy of log.tar counts: none of its files is beyond the limit.
        d = json.loads(self.diff("--json", "--diff", self.at, self.over_then_at))
        self.assertEqual((d["new"]["files_not_listed"], [n for n in d["notes"] if "packed directories" in n]), (0, []))
        log = {x["archive"]: x for x in d["directories"]}["tolinfo/log.tar"]
        self.assertEqual(log["totals"]["unchanged"], self.LIMIT - 4)

        page = os.path.join(self.dir.name, "diff.html")
        self.diff("--html", page, "--diff", self.over, self.at)
        with open(page, encoding="utf-8") as f:
            self.assertIn("<p>Note: " + note + "</p>", f.read())


if __name__ == "__main__":
    unittest.main()
