"""tolinspect --html: one self-contained page, opened in headless Chromium.
The page loads nothing from anywhere else; the browser's DOM holds the
findings and the tables; a screenshot is kept with the test's output."""

import html
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from collection import default_members, inner_tar, iso, make_archive, run, stamp

OUTPUT_DIR = os.environ.get("INSPECT_OUTPUT_DIR") or tempfile.gettempdir()


def chromium(*args, profile):
    """Headless Chromium on this machine only: a fresh profile, no network."""
    cmd = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
           "--user-data-dir=" + profile, "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
           *args]
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)


RECORD = {
    "format": 1, "tool": {"title": "Toluma Network Backup 5.2.27", "program": "tolinfo5"},
    "started": {"utc": "2026-12-15T16:31:15Z", "local": "2026-12-15T17:31:15+01:00",
                "time_zone": "W. Europe Standard Time"},
    "host": {"name": "host1", "file_name_part": "host1"}, "answer": "no",
    "installation": {"directory": "C:\\T", "source": "registry", "registry_view": "32-bit"},
    "settings": {"trace_level": {"value": 40, "source": "environment"}, "preference_file": None,
                 "node": {"port": {"value": 617, "source": "default"}}},
    "steps": [{"name": "log.tar", "status": "done", "duration_ms": 12, "members": 3, "bytes": 4096}],
    "notes": [{"kind": "shrunk", "path": "C:\\T\\log\\big.lg1", "member": "log/big.lg1",
               "figures": {"expected_bytes": 5000, "read_bytes": 1000, "filled_bytes": 4000}}]}


def visible_words(dom):
    """The text a reader sees in a DOM dump, its blanks folded."""
    text = html.unescape(re.sub(r"<[^>]+>", " ", re.sub(r"<(style|title)>.*?</\1>", " ", dom, flags=re.S)))
    return " ".join(text.split())


class HtmlReportTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-html-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def open_page(self, page, shot_name):
        """The page's source and visible words as Chromium shows it; a
        screenshot of it kept with the test's output."""
        with open(page, encoding="utf-8") as f:
            source = f.read()
        # Self-contained: no script, no reference to anything outside the page
        # (links only to its own sections).
        self.assertNotIn("<script", source)
        self.assertEqual(re.findall(r"(?:src|href)\s*=\s*\"(?!#)|src\s*=|url\(|@import", source), [])
        self.assertIn("@media print", source)
        # No table without rows.
        self.assertEqual(re.findall(r"<table><tr>(?:<th>[^<]*</th>)*</tr>\n</table>", source), [])
        dom = chromium("--dump-dom", "file://" + page, profile=os.path.join(self.tmp, "profile"))
        self.assertEqual(dom.returncode, 0)
        words = visible_words(dom.stdout.decode())
        # Values written for reading, never JSON text.
        self.assertNotIn('{"', words)
        self.assertEqual(re.findall(r"\[\]|\btrue\b|\bfalse\b", words), [])
        self.assertRegex(words, r"Made by tolinspect \S+ .* on \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ Contents")

        shot = os.path.join(OUTPUT_DIR, shot_name)
        if os.path.exists(shot):
            os.remove(shot)
        chromium("--screenshot=" + shot, "--window-size=1200,1800", "file://" + page,
                 profile=os.path.join(self.tmp, "profile"))
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertGreater(os.path.getsize(shot), 20000)
        print("screenshot:", shot)
        return source, words

    def test_page_renders_offline_with_findings_and_tables(self):
        log = "\r\n".join([
            "%s E20100140 tolinfo5 (1234) mygethostbyname [L267]: Bad end <script>alert(1)</script>" % stamp(7200),
            "%s I20100130 tolinfo5 (1234) mygethostbyname: Warning" % stamp(3600),
            "%s V00000000 tolinfo5 (1234) builtin: myopendir" % stamp(60),
        ]).encode() + b"\r\n"
        members = default_members()
        members["tolinfo/log.tar"] = inner_tar("log", {"tolinfo5.lg1": log})
        members["tolinfo/tolumad.tar"] = inner_tar("tolumad", {"tolumad.cfg": b"PORT_NUMBER 617\n"})
        members["tolinfo/runinfo.json"] = json.dumps(RECORD).encode()
        archive = os.path.join(self.tmp, "TOLINFO_host1_01-17-05.tar")
        make_archive(archive, members)
        page = os.path.join(self.tmp, "report.html")
        result = run("--html", page, archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        source, words = self.open_page(page, "tolinspect-report.png")
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", source)
        self.assertEqual(source.count("<svg"), 2)  # the volume bars and the timeline
        # The timeline: a tick with the date of each day, the collection's start marked.
        days = sorted({iso(7200)[:10], iso(60)[:10]})
        self.assertEqual(re.findall(r'<text x="\d+" y="10" font-size="10">([^<]*)</text>', source), days)
        self.assertIn("<title>collection started 2026-12-15T17:31:15+01:00</title>", source)

        for expected in ("Contents Findings Run System Disks Processes Product configuration Trace logs",
                         "configuration_syntax tolumad.cfg line 1: a name not followed by a quoted value (PORT_NUMBER 617)",
                         "disk_space d:\\ 95.0 % used, 5.0 GiB free",
                         # The run as a table, its settings, steps with members and bytes, notes.
                         "started 2026-12-15T17:31:15+01:00 (W. Europe Standard Time)",
                         "installation C:\\T (from registry, 32-bit view)",
                         "node port 617 (from default) preference_file - trace_level 40 (from environment)",
                         "log.tar done 12 3 4096",
                         "shrunk log/big.lg1 C:\\T\\log\\big.lg1 - expected_bytes 5000, filled_bytes 4000, read_bytes 1000",
                         # Volumes without lists or flags as JSON, trace files with their levels in words.
                         "d:\\ Data NTFS 100.0 5.0 95.0 none nearly full",
                         "c:\\ System NTFS 60.0 30.0 50.0 mnt\\logs\\ the installation's",
                         "log/tolinfo5.lg1 3 detail 1, error 1, warning 1",
                         "mygethostbyname 2010 140 1", "smss.exe 612 4 3 System",
                         "Bad end <script>alert(1)</script>", "Network check"):
            self.assertIn(expected, words)
        # The findings come before every section's tables.
        self.assertLess(words.index("configuration_syntax"), words.index("Processes 3 processes"))
        self.assertIn("No program starts.", words)

    def test_diff_page(self):
        old = os.path.join(self.tmp, "TOLINFO_host1_01-16-05.tar")
        make_archive(old, default_members())
        members = default_members()
        members["tolinfo/tolumad.tar"] = inner_tar("tolumad", {"tolumad.cfg": b"PORT_NUMBER '7000'\n"})
        members["tolinfo/log.tar"] = inner_tar("log", {"added.lg1": b"x\r\n"})
        new = os.path.join(self.tmp, "TOLINFO_host2_01-17-05.tar")
        make_archive(new, members)
        page = os.path.join(self.tmp, "diff.html")
        result = run("--html", page, "--diff", old, new)
        self.assertEqual(result.returncode, 0, result.stderr)
        _, words = self.open_page(page, "tolinspect-diff.png")
        for expected in ("tolinspect: TOLINFO_host1_01-16-05.tar -> TOLINFO_host2_01-17-05.tar",
                         "Warning: the archives come from two hosts: host1 (old) and host2 (new)",
                         "node.port 617 (tolumad.cfg) 7000 (tolumad.cfg)",
                         "PORT_NUMBER changed 617 7000",
                         "log/added.lg1 added absent 3 bytes",
                         "log/tolumad5.lg1 removed",
                         "Processes No change."):
            self.assertIn(expected, words)


if __name__ == "__main__":
    unittest.main()
