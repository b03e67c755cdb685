"""The run record tolinfo/runinfo.json in the final archive: the run's facts
as the test set them up, the inner archives' real counts, the console as
printed; and a run whose record cannot be written still completes."""

import datetime
import io
import os
import shutil
import tarfile
import unittest

import console
import harness
from test_archive import ArchiveCheck, host_part

STEPS = ["sysversion.txt", "process.txt", "diskinfo.txt", "log.tar", "TOLUMA_DIR",
         "tolboot.tar", "tolc.tar", "lang.tar", "tolumad.tar", "chkqmx.txt"]


def utc_of(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(
        tzinfo=datetime.timezone.utc)


class RunRecordTest(ArchiveCheck):

    def check_time(self, moment, earliest, latest):
        """A time object of the record: UTC within the run, and the same
        moment in local time with its offset."""
        utc = utc_of(moment["utc"])
        self.assertLessEqual(earliest.replace(microsecond=0), utc)
        self.assertLessEqual(utc, latest)
        self.assertEqual(datetime.datetime.fromisoformat(moment["local"]), utc)
        self.assertTrue(moment["time_zone"])
        return utc

    def test_record_holds_the_facts_of_the_run(self):
        prefs = self.path("tolinfo5", "tolinfo5.prf")
        os.makedirs(os.path.dirname(prefs))
        with open(prefs, "w") as f:
            f.write("TOLINFO5LOGLEVEL '30'\n")
        with open(self.path("tolumad", "tolumad.cfg"), "w") as f:
            f.write("PORT_NUMBER '700'\nADMINSERVER 'admin-box'\n")
        with open(self.path("tolumad", "portnum.cfg"), "w") as f:
            f.write("1234\n")
        os.makedirs(self.path("bin"))
        shutil.copy(os.path.join(harness.BIN_DIR, "chkqmx.exe"), self.path("bin", "chkqmx.exe"))

        before = datetime.datetime.now(datetime.timezone.utc)
        result, archive = self.run_full(answer=b"y\n", env={"MAX_LOGSIZE": "200000",
                                                            "QMX_NODAEMON": "1"})
        after = datetime.datetime.now(datetime.timezone.utc)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, console.full(self.win_root, archive, network_check=True))
        outer, inner = self.check_final_archive(archive)
        self.assertEqual(outer["tolinfo/runinfo.json"][0].type, tarfile.REGTYPE)
        for name in inner:
            self.assertNotIn("runinfo.json", " ".join(inner[name]), name)
        record = harness.run_record(self.path("tmp", archive))

        self.assertEqual(record["format"], 1)
        self.assertEqual(record["tool"], {"title": "Toluma Network Backup 5.2.27",
                                          "program": "tolinfo5"})
        started = self.check_time(record["started"], before, after)
        ended = self.check_time(record["ended"], before, after)
        self.assertLessEqual(started, ended)
        self.assertEqual(record["host"]["file_name_part"], host_part())
        self.assertTrue(archive.startswith(f"TOLINFO_{record['host']['file_name_part']}_"))
        self.assertEqual(record["host"]["name"].split(".")[0], host_part())

        self.assertEqual(record["installation"],
                         {"directory": self.win_root, "source": "environment"})
        self.assertEqual(record["daemon_directory"],
                         {"directory": self.win_root + "\\tolumad", "source": "installation"})
        win_prefs = self.win_root + "\\tolinfo5\\tolinfo5.prf"
        self.assertEqual(record["settings"], {
            "trace_level": {"value": 30, "source": win_prefs},
            "trace_mask": {"value": 0, "source": "default"},
            "trace_max_size": {"value": 200000, "source": "environment"},
            "preference_file": win_prefs,
            "node": {
                "port": {"value": 1234, "source": "portnum.cfg"},
                "admin_server": {"value": "admin-box", "source": "tolumad.cfg"},
                "no_daemon": {"value": 1, "source": "environment"},
            },
            "network_check_time_limit": {"value": 600, "source": "default"},
        })
        self.assertEqual(record["answer"], "yes")

        steps = record["steps"]
        self.assertEqual([s["name"] for s in steps], STEPS)
        self.assertEqual({s["status"] for s in steps}, {"done"})
        run_ms = (after - before).total_seconds() * 1000
        self.assertLessEqual(sum(s["duration_ms"] for s in steps), run_ms)
        for step in steps:
            if step["name"].endswith(".tar"):
                data = outer[f"tolinfo/{step['name']}"][1]
                with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                    members = len(tar.getmembers())
                self.assertEqual((step["members"], step["bytes"]), (members, len(data)),
                                 step["name"])
        self.assertEqual({k: steps[-1][k] for k in ("exit_status", "stopped_at_limit",
                                                    "program_missing")},
                         {"exit_status": 0, "stopped_at_limit": False, "program_missing": False})
        self.assertEqual(record["notes"], [])

        printed = console.head(self.win_root) + console.PRODUCT_DIRS + \
            console.question(network_check=True)
        self.assertTrue(result.stdout.startswith(printed))
        self.assertEqual(record["console"], printed.split("\n")[:-1])

    def test_answer_without_network_check(self):
        for answer, expected in ((b"n\n", "no"), (b"", "end_of_input")):
            with self.subTest(expected):
                result, archive = self.run_full(answer=answer)
                self.assertEqual(result.returncode, 0, result.stdout)
                record = harness.run_record(self.path("tmp", archive))
                self.assertEqual(record["answer"], expected)
                self.assertEqual(record["steps"][-1],
                                 {"name": "chkqmx.txt", "status": "not_run", "duration_ms": 0})
                printed = console.head(self.win_root) + console.PRODUCT_DIRS + console.question()
                self.assertEqual(record["console"], printed.split("\n")[:-1])
                os.unlink(self.path("tmp", archive))

    def test_record_that_cannot_be_written_leaves_a_complete_run(self):
        # A directory takes the record's name while the first file of log is
        # packed: the record's file cannot be created.
        record_path = self.path("tolinfo", "runinfo.json")
        result, archive = self.run_full(paused=(0, lambda: os.makedirs(record_path)))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, console.full(self.win_root, archive))
        outer, inner = self.check_final_archive(archive)
        self.assertEqual(outer["tolinfo/runinfo.json"][0].type, tarfile.DIRTYPE)
        self.assert_product_dirs_equal(inner)
        trace = self.trace()
        self.assertRegex(trace, r" E01000030 tolinfo5 \(\d+\) record_write( \[L\d+\])?: Cannot "
                         r"write the run record .*\\tolinfo\\runinfo\.json \(5: [^)]*\)\r\n")


if __name__ == "__main__":
    unittest.main()
