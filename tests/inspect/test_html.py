"""tolinspect --html: one self-contained page, opened in headless Chromium.
The page loads nothing from anywhere else; the browser's DOM holds the
findings and the tables; a screenshot is kept with the test's output."""

import html
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from collection import default_members, inner_tar, make_archive, run, stamp

OUTPUT_DIR = os.environ.get("INSPECT_OUTPUT_DIR") or tempfile.gettempdir()


def chromium(*args, profile):
    """Headless Chromium on this machine only: a fresh profile, no network."""
    cmd = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
           "--user-data-dir=" + profile, "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
           *args]
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)


class HtmlReportTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-html-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_page_renders_offline_with_findings_and_tables(self):
        log = "\r\n".join([
            "%s E20100140 tolinfo5 (1234) mygethostbyname [L267]: Bad end <script>alert(1)</script>" % stamp(7200),
            "%s I20100130 tolinfo5 (1234) mygethostbyname: Warning" % stamp(3600),
            "%s V00000000 tolinfo5 (1234) builtin: myopendir" % stamp(60),
        ]).encode() + b"\r\n"
        members = default_members()
        members["tolinfo/log.tar"] = inner_tar("log", {"tolinfo5.lg1": log})
        members["tolinfo/tolumad.tar"] = inner_tar("tolumad", {"tolumad.cfg": b"PORT_NUMBER 617\n"})
        archive = os.path.join(self.tmp, "TOLINFO_host1_01-17-05.tar")
        make_archive(archive, members)
        page = os.path.join(self.tmp, "report.html")
        result = run("--html", page, archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page, encoding="utf-8") as f:
            source = f.read()
        # Self-contained: no script, no reference to anything outside the page.
        self.assertNotIn("<script", source)
        self.assertEqual(re.findall(r"(?:src|href)\s*=|url\(|@import", source), [])
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", source)
        self.assertEqual(source.count("<svg"), 2)  # the volume bars and the timeline

        dom = chromium("--dump-dom", "file://" + page, profile=os.path.join(self.tmp, "profile"))
        self.assertEqual(dom.returncode, 0)
        text = html.unescape(re.sub(r"<[^>]+>", " ", dom.stdout.decode()))
        words = " ".join(text.split())
        for expected in ("Findings", "configuration_syntax fail tolumad.cfg line 1: a name not followed by a quoted value (PORT_NUMBER 617)",
                         "disk_space warn d:\\ 95.0 % used, 5.0 GiB free",
                         "mygethostbyname 2010 140 1", "smss.exe 612 4 3 System",
                         "Bad end <script>alert(1)</script>", "Network check"):
            self.assertIn(expected, words)
        # The findings come before every table of the sections.
        self.assertLess(words.index("configuration_syntax"), words.index("Processes"))

        shot = os.path.join(OUTPUT_DIR, "tolinspect-report.png")
        if os.path.exists(shot):
            os.remove(shot)
        chromium("--screenshot=" + shot, "--window-size=1200,1800", "file://" + page,
                 profile=os.path.join(self.tmp, "profile"))
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertGreater(os.path.getsize(shot), 20000)
        print("screenshot:", shot)


if __name__ == "__main__":
    unittest.main()
