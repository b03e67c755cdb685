"""tolinspect's summary, its JSON and its command line, on hand-made archives."""

import json
import os
import pty
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from collection import TOLINSPECT, default_members, inner_tar, iso, make_archive, run, stamp


class ArchiveTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def archive(self, changes=None, name="TOLINFO_host1_01-17-05.tar"):
        members = default_members()
        members.update(changes or {})
        path = os.path.join(self.tmp, name)
        make_archive(path, members)
        return path

    def summary(self, path):
        result = run("--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def finding(self, summary, check):
        return next(f for f in summary["findings"] if f["check"] == check)


class CommandLineTest(ArchiveTestCase):
    def test_help_and_version(self):
        for arg in ("--help", "--version"):
            result = run(arg)
            self.assertEqual(result.returncode, 0)
            self.assertIn(b"tolinspect", result.stdout)
            self.assertEqual(result.stderr, b"")

    def test_usage_errors_exit_2_on_stderr(self):
        path = self.archive()
        for args in ((), ("--bogus", path), ("--html",), ("--json", "--extract", "d", path), (path, path)):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"tolinspect: ", result.stderr)

    def test_unreadable_or_foreign_archive_exits_1(self):
        foreign = os.path.join(self.tmp, "foreign.tar")
        with tarfile.open(foreign, "w") as tar:
            tar.add(__file__, arcname="other/file.py")
        junk = os.path.join(self.tmp, "junk.tar")
        with open(junk, "wb") as f:
            f.write(b"this is no archive at all\n" * 40)
        cases = [(os.path.join(self.tmp, "missing.tar"), b"No such file"),
                 (junk, b"Unrecognized archive format"), (foreign, b"not a collection archive"),
                 (self.tmp, b"directory")]
        for path, reason in cases:
            with self.subTest(path=path):
                result = run(path)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertIn(reason, result.stderr)


    def test_paths_given_are_shown_as_text(self):
        # A path from the command line reaches the terminal as a name from
        # the archive does: its control characters as "?".
        path = self.archive()
        odd = os.path.join(self.tmp, "\x1b[2J\x9b")
        shown = os.path.join(self.tmp, "?[2J?")
        cases = [
            (("--extract", odd, path), 0, "stdout", "extracted into " + shown + "\n"),
            (("--html", os.path.join(odd + "-none", "page.html"), path), 1, "stderr",
             shown + "-none/page.html: No such file"),
            (("--rules", odd + "-none", path), 2, "stderr", shown + "-none: No such file"),
        ]
        for args, status, stream, text in cases:
            with self.subTest(args[0]):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, getattr(result, stream).decode())
                for output in (result.stdout, result.stderr):
                    self.assertNotIn(b"\x1b", output)
                    self.assertNotIn(b"\xc2\x9b", output)

    def test_progress_line_only_at_a_terminal(self):
        # A large archive read with standard error at a terminal shows the
        # progress line and erases it; into a pipe nothing is written.
        path = self.archive({"tolinfo/big.bin": b"\0" * (65 << 20)})
        leader, follower = pty.openpty()
        proc = subprocess.Popen([TOLINSPECT, path], stdout=subprocess.PIPE, stderr=follower)
        os.close(follower)
        stdout, _ = proc.communicate(timeout=120)
        seen = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(leader)
        self.assertEqual(proc.returncode, 0)
        self.assertIn(b"\rtolinspect: reading ", seen)
        self.assertTrue(seen.endswith(b"\r\x1b[K"), seen[-40:])
        self.assertIn(b"== Findings ==", stdout)
        piped = run(path)
        self.assertEqual(piped.stderr, b"")

    def test_compressed_archive_is_read(self):
        path = self.archive()
        subprocess.run(["gzip", "-n", path], check=True)
        s = self.summary(path + ".gz")
        self.assertEqual(s["system"]["build"], 7601)
        self.assertEqual(len(s["archive"]["inner_archives"]), 5)


class SectionsTest(ArchiveTestCase):
    def test_sound_archive(self):
        path = self.archive()
        s = self.summary(path)
        self.assertEqual({f["check"]: f["status"] for f in s["findings"]}, {
            "archives_readable": "ok", "reports_present": "ok", "run_record": "warn",
            "disk_space": "warn", "trace_errors_24h": "ok", "configuration_syntax": "ok",
            "network_check": "ok", "files_changed": "ok", "lines_after_collection": "ok"})
        self.assertTrue(self.finding(s, "disk_space")["evidence"].startswith("d:\\ 95.0 % used"))
        self.assertEqual(s["run"]["record"], "absent")
        # Without a record the installation is TOLUMA_DIR's, with no source.
        self.assertEqual(s["run"]["installation"], {"directory": "C:\\Toluma", "source": None})
        self.assertIn("installation      C:\\Toluma (from TOLUMA_DIR)\n", run(path).stdout.decode())
        self.assertEqual((s["run"]["host_from_name"], s["run"]["date_from_name"]), ("host1", "01-17-05"))
        self.assertEqual(s["system"]["release"], "Windows 7 SP1")
        self.assertIsNone(s["system"]["flag"])
        # The installation's volume first; d: is 95 % full and marked.
        self.assertEqual([(v["root"], v["installation"], v["marked"]) for v in s["disks"]],
                         [("c:\\", True, False), ("d:\\", False, True)])
        self.assertEqual(s["disks"][0]["mount_points"], ["mnt\\logs\\"])
        self.assertEqual(s["disks"][1]["used_percent"], 95.0)
        self.assertEqual(s["disks"][1]["free_gib"], 5.0)
        self.assertEqual([(p["name"], p["parent"]) for p in s["processes"]["list"]],
                         [("smss.exe", "System"), ("System", None), ("tolumad5.exe", "smss.exe")])
        text = run(path).stdout.decode()
        for heading in ("Findings", "Run", "System", "Disks", "Processes", "Product configuration",
                        "Trace logs", "Network check"):
            self.assertIn("== %s ==" % heading, text)
        self.assertIn("The archive has no run record.", text)

    def test_build_9200_and_full_installation_volume(self):
        disk = ("Volume         Vol Name       File System    Total Size     Free Size      \r\n"
                "c:\\                           NTFS           10737418240    536870912      \r\n")
        s = self.summary(self.archive({
            "tolinfo/sysversion.txt": b"Server  (Build 9200)",
            "tolinfo/diskinfo.txt": disk.encode()}))
        self.assertEqual(s["system"]["release"], "Windows Server 2012")
        self.assertEqual(self.finding(s, "windows_release")["status"], "warn")
        self.assertEqual(self.finding(s, "disk_space")["status"], "fail")
        self.assertIn("c:\\", self.finding(s, "disk_space")["evidence"])

    def test_trace_logs(self):
        lines = [
            "",
            "********* %s START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", LOGLEVEL=\"20\"" % stamp(60),
            "%s E20100140 tolinfo5 (1234) mygethostbyname [L267]: Bad end somehost (11001)" % stamp(120),
            "%s E20100140 tolinfo5 (1234) mygethostbyname: Bad end otherhost (11001)" % stamp(90),
            "%s E00010030 clean_dir: Unable to erase (13: Permission denied)" % stamp(3 * 86400),
            "%s I20100130 tolinfo5 (1234) mygethostbyname: Warning" % stamp(100),
            "%s V00000000 tolinfo5 (1234) builtin: myopendir of C:\\Toluma\\log\\*.*" % stamp(100),
            ">>>>>>>>> LOG VARS RESET USING PREF, LOGLEVEL=\"40\"",
            "garbage that is no trace line",
            "2005/01/17 22:38:42 Q2010 short codes",
            "x" * 20000,
            # Impossible dates: lines that do not parse, on no timeline.
            "2026/13/01 10:00:00 E00010030 clean_dir: month 13",
            "2026/02/30 10:00:00 E00010030 clean_dir: 30 February",
            "2026/01/10 25:00:00 E00010030 clean_dir: hour 25",
            "********* 2026/13/45 99:99:99 START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", LOGLEVEL=\"20\"",
        ]
        log = inner_tar("log", {"tolinfo5.lg1": "\r\n".join(lines).encode() + b"\r\n",
                                "tolinfo5.lg2": b"no line end at the end"})
        s = self.summary(self.archive({"tolinfo/log.tar": log}))
        t = s["traces"]
        self.assertEqual(t["levels"], {"error": 3, "warning": 1, "detail": 1})
        groups = {(g["function"], g["module"], g["site"]): g for g in t["error_groups"]}
        self.assertEqual(groups[("mygethostbyname", 2010, 140)]["count"], 2)
        self.assertEqual(groups[("mygethostbyname", 2010, 140)]["first"], iso(120))
        self.assertEqual(groups[("mygethostbyname", 2010, 140)]["last"], iso(90))
        self.assertEqual(groups[("clean_dir", 1, 30)]["example"], "Unable to erase (13: Permission denied)")
        self.assertEqual([b["program"] for b in t["starts"]], ["tolinfo5 Toluma Network Backup 5.2.27"])
        self.assertEqual(len(t["last_errors"]), 3)
        self.assertEqual(t["last_errors"][-1]["time"], iso(90))
        # Lines that do not parse are counted and shown, the overlong one cut.
        self.assertEqual(t["unparsed"]["count"], 8)
        self.assertEqual([u["text"][:12] for u in t["unparsed"]["shown"]],
                         ["garbage that", "2005/01/17 2", "x" * 12, "2026/13/01 1", "2026/02/30 1", "2026/01/10 2",
                          "********* 20", "no line end "])
        self.assertTrue(t["unparsed"]["shown"][2]["cut"])
        self.assertEqual(len(t["starts"]), 1)
        self.assertFalse([h for h in t["per_hour"] if h["hour"].startswith(("2026-13", "2026-02-30", "2026-01-10"))])
        # Two errors lie within the 24 hours (to the minute) before the
        # tool's start, not the third.
        recent = self.finding(s, "trace_errors_24h")
        self.assertEqual(recent["status"], "warn")
        self.assertTrue(recent["evidence"].startswith("2 error lines"), recent["evidence"])

    def test_trace_times_take_the_offset_of_the_record_time_zone(self):
        def change(month, week, hour, day_of_week=0):
            return {"month": month, "week": week, "day_of_week": day_of_week, "hour": hour, "minute": 0, "second": 0}

        europe = {"standard_offset_minutes": 60, "daylight_offset_minutes": 120,
                  "daylight_begins": change(3, 5, 2), "daylight_ends": change(10, 5, 3)}
        sydney = {"standard_offset_minutes": 600, "daylight_offset_minutes": 660,
                  "daylight_begins": change(10, 1, 2), "daylight_ends": change(4, 1, 3)}
        new_york = {"standard_offset_minutes": -300, "daylight_offset_minutes": -240,
                    "daylight_begins": change(3, 2, 2), "daylight_ends": change(11, 1, 2)}
        india = {"standard_offset_minutes": 330, "daylight_offset_minutes": None,
                 "daylight_begins": None, "daylight_ends": None}
        # Local times of 2026 and the offset each is shown with; None: no offset.
        cases = [
            (europe, [("2026/01/15 12:00:00", "+01:00"),
                      # Daylight time begins on the last Sunday of March (the 29th) at 02:00 ...
                      ("2026/03/29 01:59:59", "+01:00"), ("2026/03/29 03:00:00", "+02:00"),
                      # ... and ends on the last Sunday of October (the 25th, not the 32nd) at 03:00;
                      # the hour before it occurs twice and is taken as daylight time.
                      ("2026/10/25 02:59:59", "+02:00"), ("2026/10/25 03:00:00", "+01:00")]),
            (sydney, [("2026/01/10 12:00:00", "+11:00"),
                      ("2026/04/05 02:59:59", "+11:00"), ("2026/04/05 03:00:00", "+10:00"),
                      ("2026/10/04 01:59:59", "+10:00"), ("2026/10/04 02:00:00", "+11:00")]),
            (new_york, [("2026/03/08 01:59:59", "-05:00"), ("2026/03/08 02:00:00", "-04:00"),
                        ("2026/03/01 12:00:00", "-05:00"), ("2026/11/01 01:59:59", "-04:00")]),
            (india, [("2026/06/01 12:00:00", "+05:30")]),
            # Rules out of range are not used: no offset.
            (dict(europe, daylight_begins=change(13, 5, 2)), [("2026/07/01 12:00:00", None)]),
            (dict(india, standard_offset_minutes=24 * 60 + 1), [("2026/07/01 12:00:00", None)]),
            (dict(india, standard_offset_minutes=2 ** 64 - 1), [("2026/07/01 12:00:00", None)]),
            # Half a rule is no rule: no offset made up from standard time alone.
            (dict(europe, daylight_ends=None), [("2026/07/01 12:00:00", None)]),
            (dict(europe, daylight_begins=None), [("2026/07/01 12:00:00", None)]),
            (None, [("2026/07/01 12:00:00", None)]),
        ]
        for zone, times in cases:
            with self.subTest(zone=zone):
                record = {"started": {"utc": "2026-12-15T16:31:15Z", "local": "2026-12-15T17:31:15+01:00"}}
                if zone is not None:
                    record["time_zone"] = zone
                lines = "".join("%s E00010030 tolumad5 (412) clean_dir: x (13: Permission denied)\r\n" % t
                                for t, _ in times)
                s = self.summary(self.archive({"tolinfo/runinfo.json": json.dumps(record).encode(),
                                               "tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}))
                expected = sorted(t.replace("/", "-").replace(" ", "T") + (offset or "") for t, offset in times)
                self.assertEqual([e["time"] for e in s["traces"]["last_errors"]], expected)
                self.assertEqual(s["run"]["collection"]["start"], "2026-12-15T17:31:15+01:00")
        # The hour of the timeline takes the offset of its start.
        self.assertEqual(self.summary(self.archive({
            "tolinfo/runinfo.json": json.dumps({"time_zone": europe}).encode(),
            "tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": b"2026/03/29 03:10:00 E00010030 tolumad5 (412) f: x\r\n"})
        }))["traces"]["per_hour"][0]["hour"], "2026-03-29T03:00:00+02:00")

    def test_collection_time_that_is_no_date_falls_back(self):
        # Five errors in the last five hours and the tool's start now: a
        # record whose start is no real date, or a later start banner with an
        # impossible date, does not hide them behind an "ok".
        errors = "".join("%s E00010030 tolumad5 (412) clean_dir: x (13: Permission denied)\r\n" % stamp(h * 3600)
                         for h in range(1, 6))
        banner = "\r\n********* %s START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", LOGLEVEL=\"20\"\r\n"
        log = inner_tar("log", {"tolinfo5.lg1": (banner % stamp(0) + errors + banner % "2026/13/45 99:99:99").encode()})
        fell_back = "start of tolinfo5 in the trace, as the run record has no real start time"
        cases = [(local, fell_back) for local in ("2026-13-01T00:00:00+01:00", "0000-01-01T00:00:00+01:00",
                                                  "1969-12-31T23:00:00+01:00", "2026-02-29T10:00:00+01:00")]
        cases.append((None, "start of tolinfo5 in the trace"))
        for local, source in cases:
            with self.subTest(local=local):
                changes = {"tolinfo/log.tar": log}
                if local is not None:
                    changes["tolinfo/runinfo.json"] = json.dumps(
                        {"format": 1, "started": {"local": local}, "ended": {"local": local}}).encode()
                s = self.summary(self.archive(changes))
                self.assertEqual(s["run"]["collection"], {"start": iso(0), "end": iso(-15 * 60), "from": source})
                recent = self.finding(s, "trace_errors_24h")
                self.assertEqual((recent["status"], recent["evidence"]),
                                 ("warn", "5 error lines in the 24 hours before " + stamp(0)))
                if local is not None:
                    self.assertEqual(s["run"]["ignored_fields"],
                                     ["ended.local: not a real date and time from 1970 on",
                                      "started.local: not a real date and time from 1970 on"])

    def test_damaged_inner_archive_and_missing_report(self):
        log = inner_tar("log", {"tolumad5.lg1": b"x" * 5000})
        s = self.summary(self.archive({"tolinfo/log.tar": log[:2048], "tolinfo/process.txt": None}))
        self.assertEqual(self.finding(s, "archives_readable")["status"], "fail")
        self.assertIn("tolinfo/log.tar", self.finding(s, "archives_readable")["evidence"])
        self.assertEqual(self.finding(s, "reports_present")["evidence"], "missing: process.txt")
        damaged = [a for a in s["archive"]["inner_archives"] if a["error"]]
        self.assertEqual([a["name"] for a in damaged], ["tolinfo/log.tar"])

    def test_cut_outer_archive_still_summarised(self):
        path = self.archive()
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:len(data) // 2 + 100])
        s = self.summary(path)
        self.assertEqual(self.finding(s, "archives_readable")["status"], "fail")
        self.assertIn("the archive itself", self.finding(s, "archives_readable")["evidence"])

    def test_network_check(self):
        cases = [
            (None, "ok", "not stopped"),
            (b"checking...\r\nall good\r\n", "ok", "not stopped"),
            (b"checking...\r\nThe network check was stopped after 600 seconds\r\n", "warn", "stopped after 600"),
            (b"The network check program C:\\Toluma\\bin\\chkqmx.exe was not found\r\n", "warn", "not found"),
        ]
        for text, status, evidence in cases:
            with self.subTest(text=text):
                s = self.summary(self.archive({"tolinfo/chkqmx.txt": text}))
                self.assertEqual(self.finding(s, "network_check")["status"], status)
                self.assertIn(evidence, self.finding(s, "network_check")["evidence"])

    def test_configuration_and_node_settings(self):
        # tolumad.cfg, admin.cfg, portnum.cfg -> port and its source, server and its source.
        cases = [
            (b"PORT_NUMBER '1234'\n", None, None, 1234, "tolumad.cfg", "localhost", "default"),
            (b"PORT_NUMBER '1234'\n", None, b"2000\n", 2000, "portnum.cfg", "localhost", "default"),
            (b"ADMINSERVER 'adm1'\n", b"server1:800\n", None, 617, "default", "server1", "admin.cfg"),
            (b"ADMINSERVER 'adm1'\n", None, None, 617, "default", "adm1", "tolumad.cfg"),
            (b"PORT_NUMBER 1234\n", None, b"2000\n", 617, "default", None, "default"),
            (None, b"server1\n", b"2000\n", 617, "default", None, "default"),
        ]
        for cfg, admin, portnum, port, port_source, server, server_source in cases:
            with self.subTest(cfg=cfg, admin=admin, portnum=portnum):
                files = {"tolumad.cfg": cfg, "admin.cfg": admin, "portnum.cfg": portnum}
                tar = inner_tar("tolumad", {k: v for k, v in files.items() if v is not None})
                node = self.summary(self.archive({"tolinfo/tolumad.tar": tar}))["configuration"]["node"]
                self.assertEqual((node["port"]["value"], node["port"]["source"]), (port, port_source))
                self.assertEqual((node["admin_server"]["value"], node["admin_server"]["source"]),
                                 (server, server_source))

    def test_syntax_error_and_preference_file(self):
        cfg = b"# daemon\nPORT_NUMBER '617'\nQMX_NODAEMON '1'\nBROKEN 1234\nLATER 'x'\n"
        tolc = inner_tar("tolc", {"tolinfo5/tolinfo5.prf": b"TOLINFO5LOGLEVEL '40'\n"})
        s = self.summary(self.archive({"tolinfo/tolumad.tar": inner_tar("tolumad", {"tolumad.cfg": cfg}),
                                       "tolinfo/tolc.tar": tolc}))
        c = s["configuration"]
        self.assertEqual([p["name"] for p in c["tolumad_cfg"]["pairs"]], ["PORT_NUMBER", "QMX_NODAEMON"])
        self.assertEqual(c["tolumad_cfg"]["error"]["line"], 4)
        self.assertEqual(c["tolumad_cfg"]["error"]["text"], "BROKEN 1234")
        self.assertEqual(self.finding(s, "configuration_syntax")["status"], "fail")
        self.assertIn("line 4", self.finding(s, "configuration_syntax")["evidence"])
        # The pairs before the error do not decide: the product keeps its defaults.
        self.assertEqual(c["node"]["no_daemon"]["value"], 0)
        self.assertEqual([(p["member"], p["pairs"]) for p in c["preference_files"]],
                         [("tolinfo/tolc.tar:tolc/tolinfo5/tolinfo5.prf",
                           [{"name": "TOLINFO5LOGLEVEL", "value": "40"}])])

    def test_run_record(self):
        record = {
            "format": 1, "tool": {"title": "Toluma Network Backup 5.2.27", "program": "tolinfo5"},
            "started": {"utc": "2026-12-15T16:31:15Z", "local": "2026-12-15T17:31:15+01:00",
                        "time_zone": "W. Europe Standard Time"},
            "answer": "yes",
            "installation": {"directory": "C:\\T", "source": "registry", "registry_view": "32-bit"},
            "settings": {"trace_level": {"value": 40, "source": "C:\\T\\tolc\\tolinfo5.prf"}},
            "steps": [{"name": "log.tar", "status": "done", "duration_ms": 12, "members": 3, "bytes": 4096},
                      {"name": "chkqmx.txt", "status": "done", "duration_ms": 3000, "exit_status": None,
                       "stopped_at_limit": True, "program_missing": False}],
            "notes": [{"kind": "shrunk", "path": "C:\\T\\log\\big.lg1", "member": "log/big.lg1",
                       "figures": {"expected_bytes": 5000, "read_bytes": 1000, "filled_bytes": 4000}}]}
        # The record tells how the check ended even without its output.
        path = self.archive({"tolinfo/runinfo.json": json.dumps(record).encode()})
        s = self.summary(path)
        self.assertEqual(s["run"]["record"], "present")
        self.assertEqual(s["run"]["answer"], "yes")
        self.assertEqual(s["network_check"]["run_record_step"]["stopped_at_limit"], True)
        self.assertEqual(self.finding(s, "network_check")["status"], "warn")
        changed = self.finding(s, "files_changed")
        self.assertEqual((changed["status"], changed["evidence"]),
                         ("warn", "notes of the run: 1, first: shrunk C:\\T\\log\\big.lg1, 4000 bytes filled with zeros"))
        self.assertEqual(self.finding(s, "run_record")["status"], "ok")
        text = run(path).stdout.decode()
        self.assertIn("trace_level                 40 (from C:\\T\\tolc\\tolinfo5.prf)", text)
        self.assertIn("installation      C:\\T (from registry, 32-bit view)\n", text)
        self.assertIn("shrunk C:\\T\\log\\big.lg1 (log/big.lg1): expected_bytes 5000, filled_bytes 4000, "
                      "read_bytes 1000", text)
        self.assertIn("started           2026-12-15T17:31:15+01:00, W. Europe Standard Time, 2026-12-15T16:31:15Z", text)
        broken = self.summary(self.archive({"tolinfo/runinfo.json": b"{not json"}))
        self.assertEqual(broken["run"]["record"], "unreadable")
        # The record itself is the first level: 64 levels are read, 65 are
        # not; depth is the nesting, so a shallow record of many objects is read.
        notes = [{"kind": "removed", "path": "C:\\T\\log\\%d" % i, "figures": {}} for i in range(70)]
        for text, state in ((b'{"format":1,"x":' + b"[" * 63 + b"]" * 63 + b"}", "present"),
                            (b'{"format":1,"x":' + b"[" * 64 + b"]" * 64 + b"}", "unreadable"),
                            (json.dumps({"format": 1, "notes": notes}).encode(), "present")):
            deep = self.summary(self.archive({"tolinfo/runinfo.json": text}))
            self.assertEqual(deep["run"]["record"], state, text[:40])

    def test_hostile_texts_stay_inert(self):
        # Escape sequences and bytes that are not UTF-8 reach neither the
        # terminal nor the JSON as they are.
        path = self.archive({"tolinfo/sysversion.txt": b"\x1b]0;owned\x07 \xff\xfe (Build 7601)"})
        text = run(path)
        self.assertEqual(text.returncode, 0)
        self.assertNotIn(b"\x1b", text.stdout)
        self.assertNotIn(b"\x07", text.stdout)
        s = self.summary(path)
        self.assertEqual(s["system"]["build"], 7601)


if __name__ == "__main__":
    unittest.main()
