"""tolinspect's rules on hand-made archives: the findings that name a cause,
the recent window, a team's own rules through --rules, and rule files that
are refused."""

import concurrent.futures
import json
import os
import re
import shutil
import tempfile
import unittest

from collection import default_members, inner_tar, iso, make_archive, run, stamp

BANNER = "\r\n********* %s START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", LOGLEVEL=\"20\"\r\n"

TEAM_RULE = """\
id: team_lock_files
title: Lock files the daemon cannot erase
severity: warn
when:
  trace:
    function: clean_dir
    message: "Unable to erase file '(?P<file>[^']+)'"
evidence: "{count} lock files left, e.g. {file}"
remedy: Stop the daemon, remove the files, start it again.
examples:
  - name: one lock file
    fires: true
    trace: |
      2026/12/15 10:00:00 E00010030 tolumad5 (412) clean_dir: Unable to erase file 'C:\\x.lck' (13: Permission denied)
  - name: nothing to erase
    fires: false
    trace: |
      2026/12/15 10:00:00 I20100130 tolumad5 (412) mygethostbyname: Warning
"""

# Counts every line that erases, whatever its other fields.
ANY_ERASE = TEAM_RULE.replace("team_lock_files", "team_any_erase").replace("    function: clean_dir\n", "").replace(
    "Unable to erase file '(?P<file>[^']+)'", "erase").replace("{count} lock files left, e.g. {file}", "{count} lines")


class RulesTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-rules-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def archive(self, changes):
        members = default_members()
        members.update(changes)
        path = os.path.join(self.tmp, "TOLINFO_host1_01-17-05.tar")
        make_archive(path, members)
        return path

    def findings(self, path, *args):
        result = run(*args, "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return {f["check"]: f for f in json.loads(result.stdout)["findings"]}

    def rules_dir(self, files):
        path = tempfile.mkdtemp(dir=self.tmp)
        for name, text in files.items():
            with open(os.path.join(path, name), "wb" if isinstance(text, bytes) else "w") as f:
                f.write(text)
        return path


class CauseTest(RulesTestCase):
    def test_disk_full_on_a_volume_the_report_does_not_list(self):
        # The disk report shows room everywhere; the trace holds "disk full"
        # errors for E:, which it does not list. The finding names E: and
        # its absence instead of saying ok.
        lines = BANNER % stamp(0) + "".join(
            "%s E54000100 tolumad5 (412) toltar_write: Cannot write E:\\backup\\%d.tar "
            "(112: There is not enough space on the disk.)\r\n" % (stamp(4000 - i), i) for i in range(300))
        f = self.findings(self.archive({"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}))
        disk = f["disk_space"]
        self.assertEqual(disk["status"], "fail")
        self.assertIn('300 "disk full" lines (system error 112)', disk["evidence"])
        self.assertIn("for e:\\, which the disk report does not list", disk["evidence"])
        self.assertEqual(len(disk["lines"]), 5)
        self.assertIn("Cannot write E:\\backup\\299.tar", disk["lines"][-1])
        self.assertIn("e:\\", disk["remedy"])

    def test_captured_drives_latest_first(self):
        # Disk-full lines for D: and then for C:, both in the disk report:
        # the finding names the drive of the later line first.
        lines = BANNER % stamp(0) + "".join(
            "%s E54000100 tolumad5 (412) toltar_write: Cannot write %s\\backup\\x.tar "
            "(112: There is not enough space on the disk.)\r\n" % (stamp(ago), drive)
            for ago, drive in ((7200, "D:"), (3600, "C:")))
        f = self.findings(self.archive({"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}))
        self.assertIn("for C:, D:; last", f["disk_space"]["evidence"])

    def test_network_check_stopped_by_the_customers_own_limit(self):
        record = {"settings": {"network_check_time_limit": {"value": 30, "source": "environment"}},
                  "steps": [{"name": "chkqmx.txt", "status": "failed", "stopped_at_limit": True}]}
        check = (b"resolving backup-admin\r\nconnected to backup-admin:617, sending the test block\r\n"
                 b"The network check was stopped after 30 seconds\r\n")
        f = self.findings(self.archive({"tolinfo/runinfo.json": json.dumps(record).encode(),
                                        "tolinfo/chkqmx.txt": check}))
        self.assertEqual(f["network_check"]["status"], "warn")
        self.assertEqual(f["network_check"]["evidence"],
                         "stopped after 30 seconds, a limit set by environment, below the default of 600 "
                         "seconds; its last output: connected to backup-admin:617, sending the test block")
        self.assertIn("TOLINFO5CHKTIMEOUT", f["network_check"]["remedy"])

    def test_recent_window_is_24_hours_before_the_collection(self):
        # Error lines before the tool's start: 25 hours and 24 hours and a
        # minute do not count; 24 hours to the minute and two hours do. A
        # line dated after the collection counts in neither, but in a
        # finding of its own.
        error = "%s E00010030 tolumad5 (412) clean_dir: Unable to erase file '%s' (13: Permission denied)\r\n"
        lines = BANNER % stamp(0) + "".join(error % (stamp(ago), name) for ago, name in (
            (25 * 3600, "a"), (86400 + 60, "early"), (86400, "edge"), (2 * 3600, "b"), (-86400, "c")))
        f = self.findings(self.archive({"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}))
        self.assertEqual(f["trace_errors_24h"]["evidence"], "2 error lines in the 24 hours before " + stamp(0))
        self.assertEqual([line.split("'")[1] for line in f["trace_errors_24h"]["lines"]], ["edge", "b"])
        self.assertEqual(f["lines_after_collection"]["status"], "warn")
        self.assertRegex(f["lines_after_collection"]["evidence"],
                         r"^trace lines dated after the collection ended \(.*\): 1, from ")

    def test_run_record_of_another_shape(self):
        # The run record is outside input: a setting without its value, notes
        # that are no objects. The rules read what is there and stop nowhere.
        record = {"settings": {"network_check_time_limit": {"vanue": 30, "source": "environment"}},
                  "notes": [7, {"kind": 3}], "steps": [{"name": "chkqmx.txt", "stopped_at_limit": True}]}
        f = self.findings(self.archive({"tolinfo/runinfo.json": json.dumps(record).encode(),
                                        "tolinfo/chkqmx.txt": b"The network check was stopped after 30 seconds\r\n"}))
        self.assertEqual((f["network_check"]["status"], f["network_check"]["evidence"]),
                         ("warn", "The network check was stopped after 30 seconds; its last output: nothing"))
        self.assertEqual(f["files_changed"]["status"], "warn")
        self.assertTrue(f["files_changed"]["evidence"].startswith("notes of the run: 1, first: "))

    def test_lost_pairs_and_overriding_node_files(self):
        tolumad = inner_tar("tolumad", {
            "tolumad.cfg": b"ADMINSERVER 'adm1'\nPORT_NUMBER '1234'\nQMX_NODAEMON 0\n"
                           b"MAX_LOGSIZE '100000'\nQMX_TIMEOUT '120'\n",
            "admin.cfg": b"server1\n"})
        f = self.findings(self.archive({"tolinfo/tolumad.tar": tolumad}))
        self.assertEqual(f["configuration_syntax"]["evidence"],
                         "tolumad.cfg line 3: a name not followed by a quoted value (QMX_NODAEMON 0); "
                         "never read after it: MAX_LOGSIZE '100000', QMX_TIMEOUT '120'")
        # The syntax error leaves the node settings to their defaults: no
        # file decides, so nothing overrides.
        self.assertNotIn("node_file_overrides", f)
        tolumad = inner_tar("tolumad", {"tolumad.cfg": b"ADMINSERVER 'adm1'\n", "admin.cfg": b"server1\n"})
        f = self.findings(self.archive({"tolinfo/tolumad.tar": tolumad}))
        self.assertEqual(f["node_file_overrides"]["evidence"],
                         "admin.cfg sets the administration server to server1, over ADMINSERVER 'adm1' of tolumad.cfg")


class DemoTest(RulesTestCase):
    def test_no_rule_fires_wrongly_on_the_demo_archive(self):
        # A real run on the sample installation under Wine: no run record
        # (an earlier tool), no daemon running, and the tool's own Winsock
        # start-up lines, which the product traces as errors. Nothing else.
        demo = os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus", "inspect", "demo-run.tar")
        f = self.findings(demo)
        fired = {check: (x["status"], x["evidence"]) for check, x in f.items() if x["status"] != "ok"}
        self.assertEqual(fired, {
            "run_record": ("warn", "the archive has no run record (tolinfo/runinfo.json)"),
            "daemon_not_running": ("warn", "tolumad5.exe is not in the process list, and the no-daemon flag "
                                           "is 0 (from tolumad.cfg)"),
            "trace_errors_24h": ("warn", "4 error lines in the 24 hours before 2026/12/15 16:28:07"),
            "top_error_group": ("info", "3 x myWSAStartup 2029/100 from 2026/12/15 16:28:07 to "
                                        "2026/12/15 16:28:07, e.g. Initialising version (1.1) of winsock.dll "),
        })
        # After the archive's own three, the causes first: fail, warn, info, ok.
        ranks = {"fail": 0, "warn": 1, "info": 2, "ok": 3}
        order = [ranks[x["status"]] for x in list(f.values())[3:]]
        self.assertEqual(order, sorted(order))


class GroupsTest(RulesTestCase):
    def test_warnings_grouped_and_starts_in_time_order(self):
        log = inner_tar("log", {
            "a.lg1": (BANNER % stamp(100) +
                      "%s I20100130 tolumad5 (412) mygethostbyname: Warning - domainname x\r\n" % stamp(90)).encode(),
            "b.lg1": (BANNER % stamp(300) + "".join(
                "%s I20100130 tolumad5 (412) mygethostbyname: Warning - domainname y\r\n" % stamp(80 - i)
                for i in range(3))).encode()})
        result = run("--json", self.archive({"tolinfo/log.tar": log}))
        t = json.loads(result.stdout)["traces"]
        self.assertEqual([(g["function"], g["module"], g["site"], g["count"]) for g in t["warning_groups"]],
                         [("mygethostbyname", 2010, 130, 4)])
        self.assertEqual([s["time"] for s in t["starts"]], [iso(300), iso(100)])
        self.assertIn(b"warning lines by function, module and site:\n        4 x mygethostbyname 2010/130",
                      run(self.archive({"tolinfo/log.tar": log})).stdout)


class TeamRulesTest(RulesTestCase):
    def test_team_rule_fires_and_is_tested(self):
        rules = self.rules_dir({"team.yaml": TEAM_RULE})
        lines = "%s E00010030 tolumad5 (412) clean_dir: Unable to erase file 'C:\\Toluma\\tmp\\x.lck' (13: Permission denied)\r\n" % stamp(60)
        f = self.findings(self.archive({"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}),
                          "--rules", rules)
        self.assertEqual(f["team_lock_files"]["status"], "warn")
        self.assertEqual(f["team_lock_files"]["evidence"], "1 lock files left, e.g. C:\\Toluma\\tmp\\x.lck")
        self.assertIn("disk_space", f)  # the built-in rules still run
        tested = run("--test-rules", rules)
        self.assertEqual((tested.returncode, tested.stdout), (0, b"1 rules, 2 examples: all passed\n"))
        # --test-rules without a directory tests the built-in rules, whatever --rules came before.
        self.assertEqual(run("--rules", rules, "--test-rules").stdout, run("--test-rules").stdout)

    def test_captures_of_a_pattern_with_the_most_groups(self):
        # 99 optional groups before the named one, the last of the 100 a
        # pattern may have; a thousand lines, time-ordered: the evidence
        # names the latest files first, from the lines a finding keeps.
        rule = TEAM_RULE.replace("(?P<file>", "(x)?" * 99 + "(?P<file>")
        lines = "".join(
            "%s E00010030 tolumad5 (412) clean_dir: Unable to erase file 'f%d' (13: Permission denied)\r\n"
            % (stamp(2000 - i), i) for i in range(1000))
        f = self.findings(self.archive({"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}),
                          "--rules", self.rules_dir({"team.yaml": rule}))
        self.assertEqual(f["team_lock_files"]["evidence"],
                         "1000 lock files left, e.g. " + ", ".join("f%d" % i for i in range(999, 983, -1)))

    def test_a_line_counts_only_when_every_field_of_the_selector_holds(self):
        # One line meets every field of the selector; each other line, named
        # by the field, misses that one alone. Another rule's pattern meets
        # every line, so that the pattern set is matched on each.
        rule = TEAM_RULE.replace(
            "    function: clean_dir\n",
            "    level: warning\n    program: tolumad5\n    function: clean_dir\n    module: 1\n    site: 30\n"
            "    system_error: [13]\n").replace("{count} lock files left, e.g. {file}", "{count}: {file}")
        line = "%s I00010030 tolumad5 (412) clean_dir: Unable to erase file '%s' (13: Permission denied)\r\n"
        misses = [("level", "I00010030", "E00010030"), ("program", "tolumad5 (", "tolinfo5 ("),
                  ("function", "clean_dir:", "clean_dirs:"), ("module", "I00010030", "I00020030"),
                  ("site", "I00010030", "I00010031"), ("message", "Unable to", "Could not"),
                  ("system error", "(13:", "(14:"), ("no system error", " (13: Permission denied)", "")]
        lines = line % (stamp(60), "met") + "".join(
            (line % (stamp(50 - i), field)).replace(met, missed) for i, (field, met, missed) in enumerate(misses))
        f = self.findings(self.archive({"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}),
                          "--rules", self.rules_dir({"team.yaml": rule, "any.yaml": ANY_ERASE}))
        self.assertEqual(f["team_lock_files"]["evidence"], "1: met")
        self.assertEqual(f["team_any_erase"]["evidence"], "9 lines")

    def test_no_rule_to_test(self):
        rules = self.rules_dir({"notes.txt": TEAM_RULE, "empty.yaml": "[]\n"})
        tested = run("--test-rules", rules)
        self.assertEqual((tested.returncode, tested.stdout), (1, b"0 rules, 0 examples: no rule found\n"))

    def test_failing_example_named(self):
        rules = self.rules_dir({"team.yaml": TEAM_RULE.replace("fires: false", "fires: true")})
        tested = run("--test-rules", rules)
        self.assertEqual(tested.returncode, 1)
        self.assertIn(b"team.yaml:15: team_lock_files, example 'nothing to erase': did not fire", tested.stdout)
        self.assertIn(b"team_lock_files: no example on which it must not fire", tested.stdout)

    def test_broken_rules_refused_with_their_line(self):
        path = self.archive({})
        cases = [
            ("title: [unclosed\n", 2, b"flow sequence without a closing bracket"),
            (TEAM_RULE.replace("    function: clean_dir", "    functon: clean_dir"), 6,
             b"unknown field 'functon' of trace"),
            (TEAM_RULE.replace("(?P<file>[^']+)", "(?P<file>[^']+"), 7, b"refused: missing )"),
            (TEAM_RULE.replace("severity: warn", "severity: high"), 3, b"severity must be fail, warn or info"),
            (TEAM_RULE.replace("{file}", "{path}"), 8, b"{path} is not given by the rule's condition"),
            (TEAM_RULE.replace("team_lock_files", "disk_space"), 1, b"id disk_space is already used"),
            (TEAM_RULE + "colour: red\n", 19, b"unknown field 'colour'"),
            (TEAM_RULE.replace("(?P<file>", "()" * 100 + "(?P<file>"), 5,
             b"rule team_lock_files: the message pattern has 101 groups, more than the 100 allowed"),
            # RE2 takes the pattern alone, but the set of all patterns cannot.
            (TEAM_RULE.replace("[^']+)", "[^']+)(?:\\\\pL){300}"), 5,
             b"rule team_lock_files: the message pattern needs more memory than the 16 MiB allowed"),
        ]
        for text, line, reason in cases:
            with self.subTest(reason=reason):
                rules = self.rules_dir({"team.yaml": text})
                result = run("--rules", rules, path)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(("%s/team.yaml:%d: " % (rules, line)).encode(), result.stderr)
                self.assertIn(reason, result.stderr)


NUMBERS_RULE = """\
id: numbers
title: numbers
severity: info
when:
  %s:
    %s: %s
evidence: e
remedy: r
"""

CORPUS = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus", "yaml-test-suite")


def nested_aliases(levels):
    """A rule whose condition names each level's anchor ten times: 10**levels
    conditions once expanded, in a few hundred bytes."""
    cond = "{unparsed: {}}"
    for level in range(levels):
        cond = "&l%d {all: [%s%s]}" % (level, cond, ", *l%d" % (level - 1) * 9 if level else ", {unparsed: {}}" * 9)
    return "id: bomb\ntitle: aliases\nseverity: warn\nevidence: e\nremedy: r\nwhen:\n  %s\n" % cond


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


class RuleFileTest(RulesTestCase):
    def refused(self, path, *, timeout=60):
        """The one message of --test-rules refusing the rule file at path."""
        result = run("--test-rules", os.path.dirname(path), timeout=timeout)
        self.assertEqual((result.returncode, result.stdout), (2, b""), result.stderr)
        return result.stderr

    def test_only_regular_files_of_bounded_size_are_read(self):
        # A FIFO would hang the open and the read, a link to a device would
        # be read until memory runs out: each is refused by its type.
        padded = TEAM_RULE + "#" * ((1 << 20) - len(TEAM_RULE) - 1) + "\n"
        self.assertEqual(len(padded), 1 << 20)
        rules = self.rules_dir({"team.yaml": padded})
        self.assertEqual(run("--test-rules", rules).stdout, b"1 rules, 2 examples: all passed\n")
        cases = [
            ("fifo", os.mkfifo, b"a FIFO, not a regular file"),
            ("link to a device", lambda p: os.symlink("/dev/zero", p), b"a device, not a regular file"),
            ("directory", os.mkdir, b"a directory, not a rule file"),
            ("one byte too many", lambda p: write(p, padded + "\n"),
             b"larger than 1 MiB; a rule file is at most that"),
        ]
        for name, make, reason in cases:
            with self.subTest(name):
                path = os.path.join(tempfile.mkdtemp(dir=self.tmp), "a.yaml")
                make(path)
                self.assertEqual(self.refused(path, timeout=30), b"tolinspect: %s: %s\n" % (path.encode(), reason))

    def test_yaml_that_would_be_read_wrongly_is_refused(self):
        end = TEAM_RULE.count("\n") + 1  # the first line after the rule
        cases = [
            ("another document", TEAM_RULE + "---\n" + TEAM_RULE.replace("team_lock", "other") + "--- [\n", end,
             b"a rule file holds one document; another begins here"),
            ("repeated key", TEAM_RULE + "title: again\n", end, b"key 'title' given twice (first on line 2)"),
            ("repeated field of a condition", TEAM_RULE.replace("    function: clean_dir\n",
                                                                "    function: clean_dir\n    function: x\n"),
             7, b"key 'function' given twice (first on line 6)"),
            ("unterminated quote at the end", TEAM_RULE + 'kb: "https://kb.example/\n', end,
             b"double-quoted scalar without closing quote"),
            ("nested aliases", nested_aliases(9), 7, b"anchors (&l8) are not used in rule files"),
            ("alias", TEAM_RULE.replace("title: Lock", "title: &t Lock") + "false_positives: *t\n", 2,
             b"anchors (&t) are not used in rule files"),
            ("nested 32 deep", "id: x\ntitle: " + "[" * 32 + "]" * 32 + "\n", 2,
             b"bad file: mappings and lists nested deeper than 32 levels"),
            ("nested 3000 deep", "id: x\ntitle: " + "[" * 3000 + "]" * 3000 + "\n", 2,
             b"bad file: mappings and lists nested deeper than 32 levels"),
            ("nested 31 deep", "id: x\ntitle: " + "[" * 31 + "]" * 31 + "\n", 2, b"title must be a text"),
            ("not UTF-8", TEAM_RULE.replace("title: Lock files", "title: Lock fil\xe9s").encode("latin-1"), 2,
             b"not UTF-8 text (a byte 0xE9)"),
            ("not UTF-8 in a directive", b"%a \xff\n---\n" + TEAM_RULE.encode(), 1, b"not UTF-8 text (a byte 0xFF)"),
        ]
        for name, text, line, reason in cases:
            with self.subTest(name):
                path = os.path.join(self.rules_dir({"a.yaml": text}), "a.yaml")
                self.assertEqual(self.refused(path, timeout=30), b"tolinspect: %s:%d: %s\n" % (path.encode(), line, reason))

    def test_numbers_checked_against_their_range(self):
        # None (loaded) or the reason it is refused.
        cases = [
            ("trace", "window", "9223372036854775807d", b"window must be more than 0 and at most 7d"),
            ("trace", "window", "525219796543119178d", b"window must be more than 0 and at most 7d"),  # * 1440 wraps to 64
            ("trace", "window", "99999999999999999999m", b"window must be a whole number, not '99999999999999999999'"),
            ("trace", "window", "7d", None),
            ("trace", "window", "168h", None),
            ("trace", "window", "169h", b"window must be more than 0 and at most 7d"),
            ("trace", "window", "10081m", b"window must be more than 0 and at most 7d"),
            ("trace", "module", "-1", b"module must be from 0 to 9999, not -1"),
            ("trace", "module", "9999", None),
            ("trace", "site", "10000", b"site must be from 0 to 9999, not 10000"),
            ("trace", "at_least", "0", b"at_least must be from 1 to 2147483647, not 0"),
            ("trace", "system_error", "[112, 4294967295]", None),
            ("trace", "system_error", "[112, 4294967296]", b"system_error must be from -2147483648 to 4294967295"),
            ("error_group", "rank", "1000", None),
            ("error_group", "rank", "1001", b"rank must be from 1 to 1000, not 1001"),
            ("error_group", "rank", "0", b"rank must be from 1 to 1000, not 0"),
            ("windows", "build", "-1", b"build must be from 0 to 2147483647, not -1"),
            ("windows", "build_max", "99999999999999999999", b"build_max must be a whole number"),
            ("config", "below", "2147483648", b"below must be from -2147483648 to 2147483647, not 2147483648"),
            ("config", "above", "-2147483648", None),
        ]
        for kind, field, value, reason in cases:
            with self.subTest(field=field, value=value):
                rules = self.rules_dir({"a.yaml": NUMBERS_RULE % (kind, field, value)})
                result = run("--test-rules", rules)
                if reason is None:
                    self.assertEqual((result.returncode, result.stderr), (1, b""))
                    self.assertIn(b"numbers: no example on which it must fire", result.stdout)
                else:
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(b"a.yaml:6: " + reason, result.stderr)

    def test_texts_read_as_written(self):
        # Quoted and folded texts whose reading the YAML check does not take
        # part in: two escaped quotes in a row, a blank line before a line
        # indented further.
        rules = self.rules_dir({"team.yaml": TEAM_RULE
                                .replace("title: Lock files the daemon cannot erase", "title: 'Lock ''''x'''' files'")
                                .replace("remedy: Stop the daemon, remove the files, start it again.",
                                         "remedy: >-\n  Stop the daemon.\n  \n   del x.lck")})
        lines = "%s E00010030 tolumad5 (412) clean_dir: Unable to erase file 'x.lck' (13: Permission denied)\r\n" % stamp(60)
        f = self.findings(self.archive({"tolinfo/log.tar": inner_tar("log", {"tolumad5.lg1": lines.encode()})}),
                          "--rules", rules)
        self.assertEqual((f["team_lock_files"]["title"], f["team_lock_files"]["remedy"]),
                         ("Lock ''x'' files", "Stop the daemon.\n\n del x.lck"))

    def test_control_characters_of_a_rule_file_are_not_printed(self):
        rules = self.rules_dir({"team.yaml": TEAM_RULE + '"colour\\e]0;x\\a": red\n'})
        self.assertEqual(self.refused(os.path.join(rules, "team.yaml")),
                         b"tolinspect: %s/team.yaml:19: unknown field 'colour?]0;x?'\n" % rules.encode())
        rules = self.rules_dir({"team.yaml": TEAM_RULE.replace("fires: false", "fires: true")
                                .replace("name: nothing to erase", 'name: "nothing\\e[2J to erase"')})
        tested = run("--test-rules", rules)
        self.assertIn(b"team_lock_files, example 'nothing?[2J to erase': did not fire", tested.stdout)
        self.assertNotIn(b"\x1b", tested.stdout)

    def test_yaml_test_suite(self):
        # Every case the suite marks as an error is refused as YAML, not for
        # what a rule holds; the others are loaded or refused (few are
        # rules) with one message, and none crashes.
        cases = sorted(os.path.relpath(d, CORPUS) for d, _, files in os.walk(CORPUS) if "in.yaml" in files)
        errors = [c for c in cases if os.path.exists(os.path.join(CORPUS, c, "error"))]
        self.assertEqual((len(cases), len(errors)), (402, 94))

        def load(case):
            rules = tempfile.mkdtemp(dir=self.tmp)
            shutil.copy(os.path.join(CORPUS, case, "in.yaml"), os.path.join(rules, "a.yaml"))
            return case, run("--test-rules", rules, timeout=60)

        message = re.compile(rb"tolinspect: [^\n]*/a\.yaml(:[0-9]+)?: [^\n]+\n")
        as_a_rule = re.compile(rb": (a rule file holds one rule|a rule must be a mapping|unknown field|field '[^']*' is missing)")
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for case, result in pool.map(load, cases):
                with self.subTest(case):
                    if case in errors or result.returncode == 2:
                        self.assertEqual((result.returncode, result.stdout), (2, b""))
                        self.assertRegex(result.stderr, message)
                        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                        if case in errors:
                            self.assertNotRegex(result.stderr, as_a_rule)
                    else:
                        self.assertIn(result.returncode, (0, 1))
                        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main()
