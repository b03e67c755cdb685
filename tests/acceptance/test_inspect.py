"""tolinspect on archives made by real runs of tolinfo.exe: each section of
its summary holds the facts the run was set up with, its JSON is the one the
support guide documents, and --extract gives back the installation's files."""

import glob
import json
import os
import shutil
import subprocess
import time
import unittest

import harness

TOLINSPECT = os.environ.get("TOLINSPECT") or os.path.join(
    harness.REPO_DIR, "build", "native", "bin", "tolinspect")
STUCKCHECK_EXE = os.path.join(harness.BIN_DIR, "stuckcheck.exe")
LIMIT = 3
BIG_SIZE = 64 * 1024 * 1024
PRODUCT_DIRS = ("log", "tolboot", "tolc", "lang", "tolumad")

# The top-level keys of the JSON document and of its sections, as the support guide lists them.
DOCUMENTED = {
    "": {"format", "archive", "run", "system", "disks", "processes", "configuration", "traces",
         "network_check", "findings"},
    "archive": {"name", "path", "members", "bytes_read", "error", "inner_archives", "texts_cut", "names_not_kept",
                "names_not_checked", "inner_archives_not_kept"},
    "system": {"present", "text", "build", "release", "flag"},
    "processes": {"count", "list", "unread_lines"},
    "configuration": {"tolumad_cfg", "admin_cfg", "portnum_cfg", "preference_files", "node"},
    "traces": {"files", "files_not_kept", "levels", "error_groups", "error_groups_not_kept", "warning_groups",
               "warning_groups_not_kept", "starts", "starts_not_kept", "last_errors", "unparsed",
               "per_hour"},
    "network_check": {"present", "lines", "stopped", "missing", "last_line", "run_record_step"},
}


def inspect(*args):
    return subprocess.run([TOLINSPECT, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)


class InspectRealRunTest(harness.InstallTestCase):

    def setUp(self):
        super().setUp()
        # The daemon configuration: a port in portnum.cfg over PORT_NUMBER.
        with open(self.path("tolumad", "tolumad.cfg"), "w") as f:
            f.write("PORT_NUMBER '1234'\nADMINSERVER 'adm1'\n")
        with open(self.path("tolumad", "portnum.cfg"), "w") as f:
            f.write("2000\n")
        # A preference file in a packed directory, read through the search path.
        with open(self.path("tolc", "tolinfo5.prf"), "w") as f:
            f.write("USE_DISK_DRIVE 'yes'\n")
        # An error line of the product's daemon, an hour before the run.
        self.error_line = (time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(time.time() - 3600)) +
                           " E20110050 tolumad5 (412) loadqmxlist: Warning ! Error in configuration file")
        with open(self.path("log", "tolumad5.lg1"), "wb") as f:
            f.write(self.error_line.encode() + b"\r\n")
        # A network check that never ends.
        os.makedirs(self.path("bin"))
        shutil.copy(STUCKCHECK_EXE, self.path("bin", "chkqmx.exe"))

    def run_shrinking(self):
        """A run answered yes, during which log/big.lg1 shrinks from 64 MiB to
        1000 bytes while log.tar is written. The archive's path."""
        result = self.run_while_shrinking(
            self.path("log", "big.lg1"), BIG_SIZE, answer=b"y\n", env={
                "TOLINFO5CHKTIMEOUT": str(LIMIT), "STRIP_DOMAIN": "1",
                "TOLINFO5PATH": self.win_root + "\\tolc"})
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("shrank while it was packed", result.stdout)
        archives = glob.glob(self.path("tmp", "TOLINFO_*.tar"))
        self.assertEqual(len(archives), 1)
        return archives[0]

    def test_summary_json_and_extract_of_a_real_run(self):
        archive = self.run_shrinking()
        result = inspect("--json", archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        s = json.loads(result.stdout)
        findings = {f["check"]: f for f in s["findings"]}

        # The JSON has the documented keys, no more and no fewer.
        for section, keys in DOCUMENTED.items():
            self.assertEqual(set(s[section] if section else s), keys, section or "top level")
        for f in s["findings"]:
            self.assertEqual(set(f), {"check", "status", "title", "evidence", "lines", "remedy", "kb"})
            self.assertIn(f["status"], ("ok", "info", "warn", "fail"))

        # Run: the archive's name and installation directory.
        self.assertEqual(s["archive"]["name"], os.path.basename(archive))
        self.assertEqual(s["run"]["installation"], {"directory": self.win_root, "source": "environment"})
        # The run record's facts: the answer, the preference file, the
        # shrunk file's note, the check stopped at its limit.
        self.assertEqual(s["run"]["record"], "present")
        self.assertEqual(s["run"]["answer"], "yes")
        self.assertEqual(s["run"]["settings"]["preference_file"],
                         self.win_root + "\\tolc\\tolinfo5.prf")
        self.assertEqual(findings["files_changed"]["status"], "warn")
        self.assertIn("big.lg1", findings["files_changed"]["evidence"])
        self.assertTrue(s["network_check"]["run_record_step"]["stopped_at_limit"])
        self.assertEqual(findings["run_record"]["status"], "ok")

        # System: the text as written, and its build number named.
        text = subprocess.run(["tar", "-xOf", archive, "tolinfo/sysversion.txt"],
                              capture_output=True, check=True).stdout.decode("latin-1")
        self.assertEqual(s["system"]["text"], text)
        self.assertIn("(Build %d)" % s["system"]["build"], text)
        self.assertIsNotNone(s["system"]["release"])

        # Disks: the installation's volume (Wine's Z:) first.
        self.assertTrue(s["disks"][0]["installation"])
        self.assertEqual(s["disks"][0]["root"].lower(), "z:\\")

        # Processes: every row of process.txt, the tool itself among them. A
        # process that starts or ends while the list is taken may be listed
        # without a name (Wine's other tests run beside this one): such a row
        # is an unread line, not a process.
        rows = subprocess.run(["tar", "-xOf", archive, "tolinfo/process.txt"],
                              capture_output=True, check=True).stdout.splitlines()[1:]
        rows = [r for r in rows if r.strip()]
        named = [r for r in rows if len(r.split()) >= 4]
        self.assertEqual(s["processes"]["count"], len(named))
        self.assertEqual(len(s["processes"]["unread_lines"]), len(rows) - len(named))
        self.assertIn("tolinfo.exe", [p["name"] for p in s["processes"]["list"]])

        # Configuration: the pairs, the preference file, the port from portnum.cfg.
        c = s["configuration"]
        self.assertEqual(c["tolumad_cfg"]["pairs"], [{"name": "PORT_NUMBER", "value": "1234"},
                                                     {"name": "ADMINSERVER", "value": "adm1"}])
        self.assertEqual(c["node"]["port"], {"value": 2000, "source": "portnum.cfg"})
        self.assertEqual(c["node"]["admin_server"]["value"], "adm1")
        self.assertEqual([(p["member"], p["pairs"]) for p in c["preference_files"]],
                         [("tolinfo/tolc.tar:tolc/tolinfo5.prf", [{"name": "USE_DISK_DRIVE", "value": "yes"}])])

        # Trace logs: the planted error line, grouped and among the last ones,
        # the tool's own start; the one line of big.lg1 (no trace line) counted
        # as unparsed and shown cut.
        t = s["traces"]
        group = [g for g in t["error_groups"] if g["function"] == "loadqmxlist"]
        self.assertEqual(len(group), 1)
        self.assertEqual((group[0]["module"], group[0]["site"], group[0]["count"]), (2011, 50, 1))
        self.assertIn(self.error_line, [e["line"] for e in t["last_errors"]])
        self.assertIn("tolinfo5 Toluma Network Backup 5.2.27", [b["program"] for b in t["starts"]])
        self.assertEqual(t["unparsed"]["count"], 1, t["unparsed"])
        self.assertEqual([(u["member"], u["cut"]) for u in t["unparsed"]["shown"]], [("log/big.lg1", True)])
        self.assertEqual(findings["trace_errors_24h"]["status"], "warn")

        # Network check: stopped at its limit.
        stop_line = f"The network check was stopped after {LIMIT} seconds"
        self.assertTrue(s["network_check"]["stopped"])
        self.assertEqual(findings["network_check"]["status"], "warn")
        self.assertTrue(findings["network_check"]["evidence"].startswith(
            f"stopped after {LIMIT} seconds, a limit set by environment, below the default of 600"),
            findings["network_check"]["evidence"])
        self.assertEqual(findings["archives_readable"]["status"], "ok")

        # The terminal summary holds the same facts.
        summary = inspect(archive)
        self.assertEqual(summary.returncode, 0)
        for fact in ("from portnum.cfg", stop_line, "loadqmxlist", "tolinfo.exe", "USE_DISK_DRIVE"):
            self.assertIn(fact, summary.stdout.decode())

        # --extract: the installation's files byte for byte (the trace file
        # as far as it was when packed, the shrunk file filled with zeros).
        dest = os.path.join(self.tmp, "extracted")
        extracted = inspect("--extract", dest, archive)
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        for d in PRODUCT_DIRS:
            for top, _, files in os.walk(self.path(d)):
                for name in files:
                    src = os.path.join(top, name)
                    rel = os.path.relpath(src, self.root)
                    with open(src, "rb") as f, open(os.path.join(dest, "tolinfo", rel), "rb") as g:
                        source, copy = f.read(), g.read()
                    if rel == os.path.join("log", "tolinfo5.lg1"):
                        self.assertTrue(source.startswith(copy), rel)
                    elif rel == os.path.join("log", "big.lg1"):
                        self.assertEqual(len(copy), BIG_SIZE)
                        self.assertEqual(copy[:1000], source)
                    else:
                        self.assertEqual(copy, source, rel)
        with open(os.path.join(dest, "tolinfo", "chkqmx.txt"), "rb") as f:
            self.assertIn(stop_line.encode(), f.read())



def change(month, week, hour):
    return {"month": month, "week": week, "day_of_week": 0, "hour": hour, "minute": 0, "second": 0}


class TimeZoneTest(harness.InstallTestCase):
    """The run record keeps the machine's time zone rules, and tolinspect
    gives each trace time the offset they give for its date."""

    def test_trace_times_with_the_offset_of_their_date(self):
        with open(self.path("log", "tolumad5.lg1"), "wb") as f:
            for moment in ("2026/01/15 12:00:00", "2026/07/01 12:00:00"):
                f.write(f"{moment} E00070001 tolumad5 (412) tzcheck: x\r\n".encode())
        # Wine takes the zone from the Unix TZ (the C runtime of the Windows
        # program reads TZ too, in its own format, so the tool's own trace
        # times are not compared here).
        cases = [
            ("UTC", {"standard_offset_minutes": 0, "daylight_offset_minutes": None,
                     "daylight_begins": None, "daylight_ends": None}, ("+00:00", "+00:00")),
            ("Europe/Berlin", {"standard_offset_minutes": 60, "daylight_offset_minutes": 120,
                               "daylight_begins": change(3, 5, 2), "daylight_ends": change(10, 5, 3)},
             ("+01:00", "+02:00")),
            ("Australia/Sydney", {"standard_offset_minutes": 600, "daylight_offset_minutes": 660,
                                  "daylight_begins": change(10, 1, 2), "daylight_ends": change(4, 1, 3)},
             ("+11:00", "+10:00")),
        ]
        for zone, rules, offsets in cases:
            with self.subTest(zone):
                result = self.run_tolinfo(env={"TZ": zone})
                self.assertEqual(result.returncode, 0, result.stdout)
                [archive] = glob.glob(self.path("tmp", "TOLINFO_*.tar"))
                self.assertEqual(harness.run_record(archive)["time_zone"], rules)
                out = inspect("--json", archive)
                self.assertEqual(out.returncode, 0, out.stderr)
                s = json.loads(out.stdout)
                [group] = [g for g in s["traces"]["error_groups"] if g["function"] == "tzcheck"]
                self.assertEqual((group["first"], group["last"]),
                                 ("2026-01-15T12:00:00" + offsets[0], "2026-07-01T12:00:00" + offsets[1]))
                self.assertEqual(s["run"]["collection"]["start"], s["run"]["started"]["local"])
                os.unlink(archive)


if __name__ == "__main__":
    unittest.main()
