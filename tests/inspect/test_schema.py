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


if __name__ == "__main__":
    unittest.main()
