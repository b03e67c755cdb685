"""tolinspect on hostile archives, generated here: for each, the summary, the
JSON and the page end (the time limit of each run is a guard against a hang,
not a measure of speed), succeed or refuse with a message, and put nothing
but text on standard output and standard error."""

import bz2
import io
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from collection import (TAR_MTIME, EmptyFilesTar, add_dir, add_file, default_members, gzipped, inner_tar, iso,
                        long_names_gzip, make_archive, run, stamp)

HANG_GUARD = 600  # seconds

# Controls a terminal obeys: C0 but the line end, DEL, and C1 (U+0080 to
# U+009F); the output must also be UTF-8, so that no lone byte is one.
CONTROLS = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")


def record(**fields):
    r = {"format": 1}
    r.update(fields)
    return json.dumps(r).encode()


class HostileArchiveTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-hostile-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def assert_text(self, data, what):
        text = data.decode("utf-8")  # raises on bytes that are not UTF-8
        self.assertIsNone(CONTROLS.search(text), "%s: %r" % (what, CONTROLS.findall(text)[:5]))

    def archive(self, name, changes):
        members = default_members()
        members.update(changes)
        path = os.path.join(self.tmp, name + ".tar")
        make_archive(path, members)
        return path

    def gnu_tar(self, name, tree, *names):
        """An archive made by GNU tar from the files written by tree(dir),
        holes stored as holes."""
        src = os.path.join(self.tmp, name + "-src")
        os.makedirs(src)
        tree(src)
        path = os.path.join(self.tmp, name + ".tar")
        subprocess.run(["tar", "-cSf", path, TAR_MTIME, "-C", src, *names], check=True)
        shutil.rmtree(src)
        return path

    # Each builder returns the archive's path.

    def deep_record(self):
        depth = 100000
        text = b'{"format":1,"tool":' + b"[" * depth + b"]" * depth + b"}"
        return self.archive("deep", {"tolinfo/runinfo.json": text})

    def wrong_types(self):
        return self.archive("types", {"tolinfo/runinfo.json": record(
            notes=[{"kind": 5, "path": "x"}, {"kind": "loop", "path": "C:\\T\\log\\up"}],
            steps=[{"name": "chkqmx.txt", "status": "done", "stopped_at_limit": "yes"}])})

    def sparse_record(self):
        def tree(src):
            os.makedirs(os.path.join(src, "tolinfo"))
            info = os.path.join(src, "tolinfo")
            for name, data in default_members().items():
                with open(os.path.join(src, name), "wb") as f:
                    f.write(data)
            path = os.path.join(info, "runinfo.json")
            with open(path, "wb") as f:
                f.write(record(answer="no"))
            os.truncate(path, 15 << 40)  # as large as the file system here allows
        return self.gnu_tar("sparse-record", tree, "tolinfo")

    def sparse_trace(self):
        def tree(src):
            os.makedirs(os.path.join(src, "log"))
            path = os.path.join(src, "log", "tolumad5.lg1")
            with open(path, "wb") as f:
                f.write(("%s E20100140 tolumad5 (1) f: before the hole\r\n" % stamp(60)).encode())
            os.truncate(path, 1 << 40)
            with open(path, "ab") as f:
                f.write(("\r\n%s E20100140 tolumad5 (1) f: after the hole\r\n" % stamp(30)).encode())
        log = self.gnu_tar("sparse-log", tree, "log")
        with open(log, "rb") as f:
            return self.archive("sparse-trace", {"tolinfo/log.tar": f.read()})

    def bzip2_bomb(self):
        # The archive, then a member of 64 GiB of zeros: bzip2 streams one
        # after the other, the zeros' stream repeated, 400 KB in all.
        out = io.BytesIO()
        with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
            add_dir(tar, "tolinfo/")
            for name, data in default_members().items():
                add_file(tar, name, data)
            head = out.getvalue()[:tar.offset]
        info = tarfile.TarInfo("tolinfo/zeros.bin")
        info.size = 64 << 30
        zeros = bz2.compress(bytes(8 << 20), 9)
        path = os.path.join(self.tmp, "bomb.tar.bz2")
        with open(path, "wb") as f:
            f.write(bz2.compress(head + info.tobuf(format=tarfile.GNU_FORMAT), 9))
            f.write(zeros * 8192)
        return path

    def compressed(self, name, members, *compressors):
        """A collection archive of members (after the defaults' directory)
        compressed by each compressor in turn."""
        plain = os.path.join(self.tmp, name + ".tar")
        make_archive(plain, members)
        with open(plain, "rb") as f:
            data = f.read()
        for compress in compressors:
            data = compress(data)
        path = plain + ".z"
        with open(path, "wb") as f:
            f.write(data)
        return path

    def gzip_zeros(self):
        # 10 MiB of zeros first, in about 10 KB: past 200 times the size,
        # within the floor of the bound.
        members = {"tolinfo/zeros.bin": bytes(10 << 20)}
        members.update(default_members())
        return self.compressed("zeros", members, gzipped)

    def compressed_twice(self):
        return self.compressed("twice", default_members(), gzipped, bz2.compress)

    def named_like_bzip2(self):
        # A plain archive whose first bytes are "BZh9", as a bzip2 stream's
        # are, but without the block marker that follows them there.
        path = os.path.join(self.tmp, "bzh.tar")
        with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as tar:
            add_file(tar, "BZh9notes.txt", b"not compressed\n")
            add_dir(tar, "tolinfo/")
            for name, data in default_members().items():
                add_file(tar, name, data)
        return path

    def escapes(self):
        title = "\x1b]0;owned\x07\x1b[2J"
        return self.archive("escapes", {
            "tolinfo/sysversion.txt": b"Pro \x9b31m \xc2\x9b32m \x1b[2J (Build 7601)",
            "tolinfo/runinfo.json": record(
                settings={title: {"value": 1, "source": title}, "node": {"\u009b2J": {"value": 1, "source": "x"}}},
                steps=[{"name": "log.tar", "status": "done", "\u009b3J": 1}],
                notes=[{"kind": "shrunk", "path": title, "figures": {"\x1b[2J": 1}}])})

    def duplicates(self):
        # tolumad.tar's first copy has files its last copy has not.
        path = self.archive("duplicates", {"tolinfo/tolumad.tar": inner_tar("tolumad", {
            "tolumad.cfg": b"PORT_NUMBER '7000'\n", "admin.cfg": b"adm1\n", "old.prf": b"X '1'\n"})})
        one = "PID PPID NBTHREADS PROCNAME\r\n8 4 1 only.exe\r\n"
        with tarfile.open(path, "a") as tar:
            add_file(tar, "tolinfo/process.txt", one.encode())
            add_file(tar, "tolinfo/runinfo.json", b"{broken")
            add_file(tar, "tolinfo/runinfo.json", record(answer="yes"))
            add_file(tar, "tolinfo/tolumad.tar", default_members()["tolinfo/tolumad.tar"])
        return path

    def packed_again(self):
        # Extracted to look at it, then packed again from the tree.
        sound = self.archive("sound", {"tolinfo/runinfo.json": record(answer="no")})
        tree = os.path.join(self.tmp, "opened")
        os.makedirs(tree)
        subprocess.run(["tar", "-xf", sound, "-C", tree], check=True)
        path = os.path.join(self.tmp, "again.tar")
        subprocess.run(["tar", "-cf", path, "-C", tree, "./tolinfo"], check=True)
        return path

    def many_starts(self):
        banner = "********* %s START OF APPLICATION \"tolumad5 Toluma Network Backup 5.2.27\", LOGLEVEL=\"20\"\r\n"
        lines = "".join(banner % stamp(i) for i in range(200000))
        return self.archive("starts", {"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})})

    # The checks of each archive's JSON summary.

    def check_deep(self, s):
        self.assertEqual(s["run"]["record"], "unreadable")
        self.assertEqual(s["run"]["record_error"], "nested deeper than 64 levels")
        finding = next(f for f in s["findings"] if f["check"] == "run_record")
        self.assertEqual(finding["evidence"], "tolinfo/runinfo.json cannot be read: nested deeper than 64 levels")

    def check_types(self, s):
        self.assertEqual(s["run"]["record"], "present")
        self.assertEqual(s["run"]["ignored_fields"], [
            "notes[0].kind: a number where text is expected",
            "steps[0].stopped_at_limit: text where true or false is expected"])
        self.assertEqual(s["run"]["steps"], [{"name": "chkqmx.txt", "status": "done"}])
        findings = {f["check"]: f for f in s["findings"]}
        self.assertEqual(findings["network_check"]["status"], "ok")
        # The loop note changed no file; the other one, without its kind, did.
        self.assertEqual(findings["files_changed"]["evidence"], "notes of the run: 1, first: note x")

    def check_sparse_record(self, s):
        # Its first 4 MiB kept: the record, then zeros, where the JSON reader stops.
        self.assertIn("runinfo.json", s["archive"]["texts_cut"])
        self.assertEqual((s["run"]["record"], s["run"]["answer"]), ("present", "no"))
        self.assertEqual(s["system"]["build"], 7601)

    def check_sparse_trace(self, s):
        self.assertEqual(s["traces"]["files"][0]["levels"], {"error": 2})
        self.assertEqual([e["line"].split(": ")[-1] for e in s["traces"]["last_errors"]],
                         ["before the hole", "after the hole"])
        # The hole reads as one line of zeros, cut.
        self.assertEqual(s["traces"]["unparsed"]["count"], 1)
        self.assertTrue(s["traces"]["unparsed"]["shown"][0]["cut"])

    def check_bomb(self, s):
        readable = next(f for f in s["findings"] if f["check"] == "archives_readable")
        self.assertEqual(readable["status"], "fail")
        self.assertIn("past the expansion bound", readable["evidence"])
        self.assertEqual(s["system"]["build"], 7601)

    def check_read_whole(self, s):
        self.assertIsNone(s["archive"]["error"])
        readable = next(f for f in s["findings"] if f["check"] == "archives_readable")
        self.assertEqual((readable["status"], readable["evidence"]), ("ok", "5 inner archives read to their end"))
        self.assertEqual(s["system"]["build"], 7601)

    def check_escapes(self, s):
        self.assertEqual(s["system"]["build"], 7601)
        self.assertIn("\x1b]0;owned\x07\x1b[2J", s["run"]["settings"])

    def check_duplicates(self, s):
        self.assertEqual([p["name"] for p in s["processes"]["list"]], ["only.exe"])
        self.assertEqual((s["run"]["record"], s["run"]["answer"]), ("present", "yes"))
        # Nothing of the inner archive's first copy stays, nor are the last
        # copy's members called stored twice.
        config = s["configuration"]
        self.assertEqual((config["admin_cfg"], config["preference_files"]), (None, []))
        self.assertEqual(config["node"]["port"]["value"], 617)
        self.assertEqual([(a["name"], a["members"]) for a in s["archive"]["inner_archives"]
                          if a["name"] == "tolinfo/tolumad.tar"], [("tolinfo/tolumad.tar", 2)])
        finding = next(f for f in s["findings"] if f["check"] == "duplicate_members")
        self.assertEqual(finding["status"], "warn")
        self.assertTrue(finding["evidence"].startswith(
            "stored more than once: tolinfo/process.txt, tolinfo/runinfo.json, tolinfo/tolumad.tar (the last copy"),
            finding)

    def check_packed_again(self, s):
        findings = {f["check"]: f["status"] for f in s["findings"]}
        self.assertEqual((findings["reports_present"], findings["archives_readable"], findings["run_record"]),
                         ("ok", "ok", "ok"))
        self.assertEqual(len(s["archive"]["inner_archives"]), 5)

    def check_many_starts(self, s):
        t = s["traces"]
        self.assertEqual(t["starts_not_kept"], 199500)
        # The latest 500 (the file holds them latest first), in time order.
        self.assertEqual([b["time"] for b in t["starts"]], [iso(i) for i in reversed(range(500))])

    def test_at_most_three_layers_of_compression_are_expanded(self):
        three = (gzipped, bz2.compress, gzipped)
        path = self.compressed("three", default_members(), *three)
        result = run("--json", path, timeout=HANG_GUARD)
        self.assertEqual(result.returncode, 0, result.stderr[:300])
        self.check_read_whole(json.loads(result.stdout))
        # Under a fourth layer the bytes go to the tar reader as they are.
        path = self.compressed("four", default_members(), *three, gzipped)
        result = run("--json", path, timeout=HANG_GUARD)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"Unrecognized archive format", result.stderr)

    def test_every_view_ends_with_text_only(self):
        rows = [
            ("record nested 100,000 deep", self.deep_record, self.check_deep),
            ("fields of another type", self.wrong_types, self.check_types),
            ("record sparse, 15 TiB claimed", self.sparse_record, self.check_sparse_record),
            ("trace file sparse, 1 TiB claimed", self.sparse_trace, self.check_sparse_trace),
            ("bzip2 expanding to 64 GiB", self.bzip2_bomb, self.check_bomb),
            ("gzip expanding to 10 MiB, past 200 times its size", self.gzip_zeros, self.check_read_whole),
            ("gzip in bzip2", self.compressed_twice, self.check_read_whole),
            ("plain, its first name beginning BZh9", self.named_like_bzip2, self.check_read_whole),
            ("escape sequences in keys and values", self.escapes, self.check_escapes),
            ("members stored twice", self.duplicates, self.check_duplicates),
            ("packed again as ./tolinfo", self.packed_again, self.check_packed_again),
            ("200,000 program starts", self.many_starts, self.check_many_starts),
        ]
        page = os.path.join(self.tmp, "page.html")
        for label, build, check in rows:
            with self.subTest(label):
                path = build()
                for args in ((), ("--json",), ("--html", page)):
                    result = run(*args, path, timeout=HANG_GUARD)
                    self.assertEqual(result.returncode, 0, (args, result.stderr[:300]))
                    self.assert_text(result.stdout, "%s %s stdout" % (label, args))
                    self.assert_text(result.stderr, "%s %s stderr" % (label, args))
                    if args == ("--json",):
                        check(json.loads(result.stdout))
                self.assertGreater(os.path.getsize(page), 0)


class NamesBoundTest(unittest.TestCase):
    """What the summary keeps of names and lists is bounded whatever the
    archive holds; what it leaves out is counted."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-names-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def summary(self, path, *args):
        result = run("--json", *args, path, timeout=HANG_GUARD)
        self.assertEqual(result.returncode, 0, result.stderr[:300])
        return json.loads(result.stdout)

    def archive(self, changes):
        members = default_members()
        members.update(changes)
        path = os.path.join(self.tmp, "TOLINFO_h_01-17-05.tar")
        make_archive(path, members, tarfile.GNU_FORMAT)
        return path

    def test_names_longer_than_kept_are_counted(self):
        path = os.path.join(self.tmp, "TOLINFO_h_01-17-05.tar.gz")
        long_names_gzip(path, 3, 1000000)
        s = self.summary(path)
        self.assertEqual((s["archive"]["members"], s["archive"]["names_not_kept"]), (13, 3))
        self.assertIsNone(s["archive"]["error"])
        findings = {f["check"]: f["status"] for f in s["findings"]}
        self.assertEqual((findings["reports_present"], findings["archives_readable"]), ("ok", "ok"))
        self.assertNotIn("duplicate_members", findings)
        text = run(path).stdout.decode()
        self.assertIn("  3 members with a name longer than 4096 bytes, not looked at\n", text)

    def test_lists_stop_at_their_limits(self):
        # An inner archive whose name is just too long is not looked at, its members neither.
        longest = "tolinfo/" + "n" * (4096 - len("tolinfo/.tar")) + ".tar"
        too_long = longest[:-4] + "n.tar"
        rows = [
            ("105 inner archives more", {"tolinfo/x%03d.tar" % i: inner_tar("x%03d" % i, {}) for i in range(105)},
             lambda s: (len(s["archive"]["inner_archives"]), s["archive"]["inner_archives_not_kept"]), (100, 10)),
            ("1005 trace files", {"tolinfo/log.tar": inner_tar("log", {
                "t%04d.lg1" % i: ("%s E20100140 tolumad5 (1) f: x\r\n" % stamp(60)).encode() for i in range(1005)})},
             lambda s: (len(s["traces"]["files"]), s["traces"]["files_not_kept"], s["traces"]["levels"]["error"]),
             (1000, 5, 1005)),
            ("an inner archive's name of 4096 bytes", {longest: inner_tar("x", {"a": b"1"})},
             lambda s: (len(s["archive"]["inner_archives"]), s["archive"]["names_not_kept"]), (6, 0)),
            ("an inner archive's name of 4097 bytes", {too_long: inner_tar("x", {"a": b"1", "b": b"2"})},
             lambda s: (len(s["archive"]["inner_archives"]), s["archive"]["names_not_kept"]), (5, 4)),
            # 10 outer names, log.tar's directory and files, 2 in each other inner archive.
            ("200,020 names", {"tolinfo/log.tar": EmptyFilesTar("log", 200001)},
             lambda s: s["archive"]["names_not_checked"], 200020 - 200000),
        ]
        for label, changes, got, expected in rows:
            with self.subTest(label):
                self.assertEqual(got(self.summary(self.archive(changes))), expected)

    def test_diff_lists_at_most_16_mib_of_names(self):
        # 5000 files of 4000-byte names: 4194 of them fill 16 MiB.
        files = {"%s%04d" % ("n" * 3992, i): b"" for i in range(5000)}
        path = self.archive({"tolinfo/log.tar": inner_tar("log", files, tarfile.GNU_FORMAT)})
        result = run("--json", "--diff", path, path, timeout=HANG_GUARD)
        self.assertEqual(result.returncode, 0, result.stderr[:300])
        d = json.loads(result.stdout)
        self.assertEqual((d["old"]["files_not_listed"], d["new"]["files_not_listed"]), (806, 806))
