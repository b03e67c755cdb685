"""The JSON contract: real outputs of tolinspect --json, of one archive and
of --diff, with and without a run record, valid against the schemas kept in
schema/; the same outputs with a field taken out are not."""

import copy
import json
import os
import re
import shutil
import tempfile
import unittest

import jsonschema

from collection import default_members, inner_tar, make_archive, run

SCHEMA_DIR = os.path.join(os.path.dirname(__file__), "..", "..", "schema")

RECORD = {
    "format": 1, "tool": {"title": "Toluma Network Backup 5.2.27", "program": "tolinfo5"},
    "started": {"utc": "2026-12-15T16:31:15Z", "local": "2026-12-15T17:31:15+01:00", "time_zone": "UTC"},
    "ended": {"utc": "2026-12-15T16:32:15Z", "local": "2026-12-15T17:32:15+01:00", "time_zone": "UTC"},
    "host": {"name": "host1", "file_name_part": "host1"}, "answer": "yes",
    "installation": {"directory": "C:\\T", "source": "environment"},
    "daemon_directory": {"directory": "C:\\T\\tolumad", "source": "installation"},
    "settings": {"trace_level": {"value": 20, "source": "default"}, "preference_file": None,
                 "network_check_time_limit": {"value": None, "source": "environment"},
                 "node": {"port": {"value": 617, "source": "default"}, "admin_server": None,
                          "no_daemon": {"value": 0, "source": "default"}}},
    "steps": [{"name": "log.tar", "status": "done", "duration_ms": 12, "members": 3, "bytes": 4096},
              {"name": "chkqmx.txt", "status": "done", "duration_ms": 3000, "exit_status": 0,
               "stopped_at_limit": False, "program_missing": False}],
    "notes": []}


def schema(name):
    with open(os.path.join(SCHEMA_DIR, name + ".schema.json")) as f:
        return json.load(f)


class SchemaTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolinspect-schema-")
        cls.summary_schema, cls.diff_schema = schema("summary"), schema("diff")
        for s in (cls.summary_schema, cls.diff_schema):
            jsonschema.Draft202012Validator.check_schema(s)
        plain = default_members()
        cls.without_record = os.path.join(cls.tmp, "TOLINFO_host1_12-14-26.tar")
        make_archive(cls.without_record, plain)
        # A run record, a network check, a syntax error and a preference file.
        members = default_members()
        members["tolinfo/runinfo.json"] = json.dumps(RECORD).encode()
        members["tolinfo/chkqmx.txt"] = b"check line\r\n"
        members["tolinfo/tolumad.tar"] = inner_tar("tolumad", {"tolumad.cfg": b"PORT_NUMBER '7000'\nBROKEN 1\n",
                                                               "admin.cfg": b"adm:800\n", "portnum.cfg": b"2000\n"})
        members["tolinfo/tolc.tar"] = inner_tar("tolc", {"tolinfo5.prf": b"TOLINFO5LOGLEVEL '40'\n"})
        cls.with_record = os.path.join(cls.tmp, "TOLINFO_host1_12-15-26.tar")
        make_archive(cls.with_record, members)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def output(self, *args):
        result = run("--json", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_real_outputs_are_valid_and_a_field_taken_out_is_not(self):
        summary = self.output(self.with_record)
        cases = [
            (self.summary_schema, self.output(self.without_record), None),
            (self.summary_schema, summary, None),
            (self.diff_schema, self.output("--diff", self.without_record, self.with_record), None),
            (self.diff_schema, self.output("--diff", self.with_record, self.with_record), None),
            # A field taken out, at every depth.
            (self.summary_schema, summary, ["format"]),
            (self.summary_schema, summary, ["archive", "path"]),
            (self.summary_schema, summary, ["configuration", "node", "port", "source"]),
            (self.summary_schema, summary, ["configuration", "tolumad_cfg", "error", "line"]),
            (self.summary_schema, summary, ["traces", "error_groups_not_kept"]),
            (self.summary_schema, summary, ["findings", 0, "remedy"]),
            (self.diff_schema, self.output("--diff", self.without_record, self.with_record),
             ["directories", 0, "totals", "unchanged"]),
            (self.diff_schema, self.output("--diff", self.without_record, self.with_record), ["settings", 0, "new"]),
            (self.diff_schema, self.output("--diff", self.without_record, self.with_record), ["old", "path"]),
        ]
        # Every key in one style, whatever the section.
        for document in (summary, cases[2][1]):
            keys = set()
            stack = [document]
            while stack:
                v = stack.pop()
                if isinstance(v, dict):
                    keys.update(v)
                    stack.extend(v.values())
                elif isinstance(v, list):
                    stack.extend(v)
            self.assertEqual([k for k in keys if not re.fullmatch(r"[a-z0-9_]+", k)], [])
        for s, document, removed in cases:
            with self.subTest(schema=s["$id"], removed=removed):
                if removed is None:
                    jsonschema.validate(document, s)
                    continue
                document = copy.deepcopy(document)
                parent = document
                for key in removed[:-1]:
                    parent = parent[key]
                del parent[removed[-1]]
                with self.assertRaises(jsonschema.ValidationError):
                    jsonschema.validate(document, s)

    def test_one_vocabulary(self):
        s = self.output(self.with_record)
        self.assertEqual((s["format"], s["archive"]["name"], s["archive"]["path"]),
                         (2, "TOLINFO_host1_12-15-26.tar", self.with_record))
        # A node setting's source is the file that decided it; no
        # administration server is null, decided by the default.
        node = self.output(self.without_record)["configuration"]["node"]
        self.assertEqual(node["port"], {"value": 617, "source": "tolumad.cfg"})
        self.assertEqual((node["admin_server"]["value"], node["admin_server"]["source"]), ("localhost", "default"))
        broken = s["configuration"]["node"]["admin_server"]
        self.assertEqual((broken["value"], broken["source"]), (None, "default"))


def change(month=3, week=5, day_of_week=0, hour=2, minute=0, second=0):
    return {"month": month, "week": week, "day_of_week": day_of_week, "hour": hour, "minute": minute,
            "second": second}


ZONE = {"standard_offset_minutes": 60, "daylight_offset_minutes": 120,
        "daylight_begins": change(3, 5, 0, 2), "daylight_ends": change(10, 5, 0, 3)}

# Each field of the time zone rules and the range a TIME_ZONE_INFORMATION
# gives it: offsets within a day, the fields of a SYSTEMTIME.
ZONE_RANGES = [(("standard_offset_minutes",), -1440, 1440), (("daylight_offset_minutes",), -1440, 1440)] + [
    ((side, key), low, high) for side in ("daylight_begins", "daylight_ends")
    for key, low, high in (("month", 1, 12), ("week", 1, 5), ("day_of_week", 0, 6), ("hour", 0, 23),
                           ("minute", 0, 59), ("second", 0, 59))]

MISSING = object()


def hostile_records():
    """(what, record, the field that must be named in ignored_fields or None,
    whether the time zone rules are kept) for every field of the time zone
    rules given a value of another type, out of its range or at its edges,
    and for odd answers and times."""
    def zone_with(path, value):
        zone = copy.deepcopy(ZONE)
        parent = zone
        for key in path[:-1]:
            parent = parent[key]
        if value is MISSING:
            del parent[path[-1]]
        else:
            parent[path[-1]] = value
        return zone

    cases = []
    for path, low, high in ZONE_RANGES:
        name = "time_zone." + ".".join(path)
        for value in (low, high):
            cases.append((name + "=%r" % value, {"time_zone": zone_with(path, value)}, None, True))
        for value in (low - 1, high + 1, 2 ** 64 - 1, 2 ** 63, -2 ** 63, 10 ** 30, 2.0, "60", True, {}):
            cases.append((name + "=%r" % value, {"time_zone": zone_with(path, value)}, name, False))
        # Left out or null: the rules go whole, named by the object that lacks it.
        for value in (MISSING, None):
            if value is None and path == ("daylight_offset_minutes",):
                continue  # null daylight offset with both changes: half a rule, below
            lacking = "time_zone" if len(path) == 1 else "time_zone." + path[0]
            cases.append((name + (" missing" if value is MISSING else "=None"), {"time_zone": zone_with(path, value)},
                          lacking if value is MISSING else name, False))
    # Half rules, and rules without daylight time.
    no_daylight = {"standard_offset_minutes": 330, "daylight_offset_minutes": None, "daylight_begins": None,
                   "daylight_ends": None}
    cases += [
        ("only daylight_begins", {"time_zone": dict(ZONE, daylight_ends=None)}, "time_zone", False),
        ("only daylight_ends", {"time_zone": dict(ZONE, daylight_begins=None)}, "time_zone", False),
        ("changes without a daylight offset", {"time_zone": dict(ZONE, daylight_offset_minutes=None)}, "time_zone",
         False),
        ("no daylight time", {"time_zone": no_daylight}, None, True),
        ("time_zone null", {"time_zone": None}, None, False),
        ("time_zone a number", {"time_zone": 7}, "time_zone", False),
        ("time_zone empty", {"time_zone": {}}, "time_zone", False),
        ("daylight_begins a list", {"time_zone": dict(ZONE, daylight_begins=[1])}, "time_zone.daylight_begins",
         False),
    ]
    for answer in ("maybe", "", "YES", "\x1b[2J", 5, None, ["yes"]):
        cases.append(("answer=%r" % answer, {"time_zone": ZONE, "answer": answer}, "answer", True))
    for answer in ("yes", "no", "end_of_input"):
        cases.append(("answer=%r" % answer, {"time_zone": ZONE, "answer": answer}, None, True))
    for local in ("2026-13-01T00:00:00+01:00", "0000-01-01T00:00:00+00:00", "1969-12-31T23:00:00+00:00",
                  "2026-02-30T10:00:00+01:00", "2026-01-01T24:00:00+01:00", "2026-01-01T12:00:00+01:60",
                  "2026-01-01T12:00:00+24:01", "2026-01-01T12:00:00", "yesterday"):
        cases.append(("started.local=%r" % local, {"time_zone": ZONE, "started": {"local": local}}, "started.local",
                      True))
    # The edges that are still real times.
    for local in ("1970-01-01T00:00:00Z", "2024-02-29T23:59:59+24:00", "2026-01-01T00:00:00-24:00",
                  "2026-01-01T12:00:00+05:59"):
        cases.append(("started.local=%r" % local, {"time_zone": ZONE, "started": {"local": local}}, None, True))
    cases.append(("step status", {"time_zone": ZONE, "steps": [{"name": "log.tar", "status": "half"}]},
                  "steps[0].status", True))
    return cases


class HostileRecordTest(unittest.TestCase):
    """Whatever the run record holds, the summary is valid: each field of
    another type or out of its range is left out and named."""

    def test_every_summary_is_valid_and_names_what_it_refused(self):
        tmp = tempfile.mkdtemp(prefix="tolinspect-records-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        summary_schema = schema("summary")
        line = b"2026/07/01 12:00:00 E00010030 tolumad5 (412) clean_dir: x (13: Permission denied)\r\n"
        cases = hostile_records()
        for i, (what, fields, refused, kept) in enumerate(cases):
            with self.subTest(what):
                record = dict(RECORD, **fields)
                members = default_members()
                members["tolinfo/runinfo.json"] = json.dumps(record).encode()
                members["tolinfo/log.tar"] = inner_tar("log", {"tolumad5.lg1": line})
                path = os.path.join(tmp, "TOLINFO_host1_%d.tar" % i)
                make_archive(path, members)
                result = run("--json", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                s = json.loads(result.stdout)
                jsonschema.validate(s, summary_schema)
                ignored = s["run"].get("ignored_fields", [])
                if refused is None:
                    self.assertEqual(ignored, [])
                else:
                    self.assertIn(refused, [f.split(": ")[0] for f in ignored], ignored)
                # The rules are used whole or not at all: never an offset
                # made of a refused value (2^64-1 read as -1 gave -00:01).
                time = s["traces"]["last_errors"][0]["time"]
                if kept:
                    self.assertRegex(time, r"^2026-07-01T12:00:00[+-]\d\d:\d\d$")
                    self.assertEqual(s["run"]["time_zone"], record["time_zone"])
                else:
                    self.assertEqual(time, "2026-07-01T12:00:00")
                    self.assertIsNone(s["run"].get("time_zone"))


if __name__ == "__main__":
    unittest.main()
