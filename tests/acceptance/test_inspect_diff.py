"""tolinspect --diff on two archives made by real runs of tolinfo.exe on one
installation, before and after a change: the port set in tolumad.cfg taken
out, a file added to log and one removed, an error group that appeared, a
program that stopped. Each shows in the diff's text, its JSON and its page."""

import glob
import html
import json
import os
import select
import shutil
import subprocess
import time
import unittest

import jsonschema

import harness

TOLINSPECT = os.environ.get("TOLINSPECT") or os.path.join(
    harness.REPO_DIR, "build", "native", "bin", "tolinspect")
STUCKCHECK_EXE = os.path.join(harness.BIN_DIR, "stuckcheck.exe")
SCHEMA_DIR = os.path.join(harness.REPO_DIR, "schema")


def schema(name):
    with open(os.path.join(SCHEMA_DIR, name + ".schema.json")) as f:
        return json.load(f)


def inspect(*args):
    return subprocess.run([TOLINSPECT, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)


class InspectDiffTest(harness.InstallTestCase):

    def collect(self, keep_as):
        """Runs tolinfo.exe and moves its archive to keep_as/ (its own name
        kept); the archive's new path."""
        result = self.run_tolinfo(env={"STRIP_DOMAIN": "1"})
        self.assertEqual(result.returncode, 0, result.stdout)
        [archive] = glob.glob(self.path("tmp", "TOLINFO_*.tar"))
        os.makedirs(os.path.join(self.tmp, keep_as))
        kept = os.path.join(self.tmp, keep_as, os.path.basename(archive))
        shutil.move(archive, kept)
        return kept

    def test_diff_of_two_real_runs(self):
        with open(self.path("tolumad", "tolumad.cfg"), "w") as f:
            f.write("PORT_NUMBER '7000'\n")
        with open(self.path("log", "old.txt"), "w") as f:
            f.write("removed before the second run\n")
        # A program that runs during the first collection only.
        stuck = subprocess.Popen([harness.WINE_RUN, STUCKCHECK_EXE], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            ready, _, _ = select.select([stuck.stdout], [], [], harness.RUN_TIMEOUT)
            self.assertTrue(ready and stuck.stdout.readline().startswith(b"stuckcheck: check waiting"))
            old = self.collect("before")
        finally:
            stuck.kill()
            stuck.wait()

        # The port line taken out, so the port falls back to its default.
        with open(self.path("tolumad", "tolumad.cfg"), "w") as f:
            f.write("# PORT_NUMBER '7000'\n")
        os.remove(self.path("log", "old.txt"))
        with open(self.path("log", "new.txt"), "w") as f:
            f.write("added before the second run\n")
        error_line = (time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(time.time() - 60)) +
                      " E20110050 tolumad5 (412) loadqmxlist: Warning ! Error in configuration file\r\n")
        with open(self.path("log", "tolumad5.lg1"), "w", newline="") as f:
            f.write(error_line)
        new = self.collect("after")

        result = inspect("--json", "--diff", old, new)
        self.assertEqual(result.returncode, 0, result.stderr)
        d = json.loads(result.stdout)
        # Real outputs of both documents keep their contract.
        jsonschema.validate(d, schema("diff"))
        for archive in (old, new):
            summary = inspect("--json", archive)
            self.assertEqual(summary.returncode, 0, summary.stderr)
            jsonschema.validate(json.loads(summary.stdout), schema("summary"))
        self.assertEqual(d["warnings"], [])
        self.assertEqual(d["notes"], [])
        settings = {s["name"]: (s["old"], s["new"]) for s in d["settings"]}
        # The port as the files give it, and as the run itself resolved it.
        for name in ("node.port", "settings.node.port"):
            old_port, new_port = settings[name]
            self.assertEqual((old_port["value"], new_port["value"]), (7000, 617), name)
            self.assertEqual(old_port["source"], "tolumad.cfg")
            self.assertEqual(new_port["source"], "default")
        [cfg] = [c for c in d["configuration"] if c["file"] == "tolumad.cfg"]
        self.assertEqual(cfg["pairs"], [{"name": "PORT_NUMBER", "occurrence": 1, "old": "7000", "new": None}])

        log = {x["archive"]: x for x in d["directories"]}["tolinfo/log.tar"]
        self.assertEqual([f["name"] for f in log["added"]], ["log/new.txt", "log/tolumad5.lg1"])
        self.assertEqual([f["name"] for f in log["removed"]], ["log/old.txt"])
        self.assertEqual(log["totals"]["added"], 2)
        # The tool's own trace grew between the runs.
        self.assertIn("log/tolinfo5.lg1", [f["name"] for f in log["changed"]])

        self.assertIn({"function": "loadqmxlist", "module": 2011, "site": 50, "change": "new", "old": 0, "new": 1},
                      d["error_groups"])
        processes = {p["name"]: (p["old"], p["new"]) for p in d["processes"]}
        self.assertEqual(processes.get("stuckcheck.exe"), (1, 0), d["processes"])

        text = inspect("--diff", old, new)
        self.assertEqual(text.returncode, 0, text.stderr)
        out = text.stdout.decode()
        for line in ("  node.port                    7000 (tolumad.cfg) -> 617 (default)\n",
                     "    removed  PORT_NUMBER: 7000 -> absent\n",
                     "    added    log/new.txt (28 bytes, ",
                     "    removed  log/old.txt (30 bytes, ",
                     "  new   loadqmxlist (module 2011, site 50): 0 -> 1 lines\n",
                     "  gone      stuckcheck.exe               1 -> 0\n"):
            self.assertIn(line, out)

        # The page: the same rows, its text unescaped.
        page = os.path.join(self.tmp, "diff.html")
        self.assertEqual(inspect("--html", page, "--diff", old, new).returncode, 0)
        with open(page, encoding="utf-8") as f:
            source = html.unescape(f.read())
        for row in ("<td>node.port</td><td>7000 (tolumad.cfg)</td><td>617 (default)</td>",
                    "<td>PORT_NUMBER</td><td>removed</td><td>7000</td><td>absent</td>",
                    "<td>log/new.txt</td><td>added</td>", "<td>log/old.txt</td><td>removed</td>",
                    "<td>stuckcheck.exe</td><td>gone</td><td>1</td><td>0</td>",
                    "<td>loadqmxlist (module 2011, site 50)</td><td>new</td><td>0</td><td>1</td>"):
            self.assertIn(row, source)


if __name__ == "__main__":
    unittest.main()
