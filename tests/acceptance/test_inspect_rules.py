"""tolinspect's built-in rules on archives made by real runs of tolinfo.exe:
each situation set up in the installation fires its rule, with the evidence
that names the cause."""

import glob
import json
import os
import socket
import subprocess
import time
import unittest

import harness

TOLINSPECT = os.environ.get("TOLINSPECT") or os.path.join(
    harness.REPO_DIR, "build", "native", "bin", "tolinspect")


def stamp(seconds_ago):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(time.time() - seconds_ago))


class InspectRulesRealRunTest(harness.InstallTestCase):

    def collect(self, env=None):
        """Runs tolinfo (answer no) and returns tolinspect's findings by check."""
        result = self.run_tolinfo(env=env)
        self.assertEqual(result.returncode, 0, result.stdout)
        archives = glob.glob(self.path("tmp", "TOLINFO_*.tar"))
        self.assertEqual(len(archives), 1)
        inspected = subprocess.run([TOLINSPECT, "--json", archives[0]], capture_output=True, timeout=300)
        self.assertEqual(inspected.returncode, 0, inspected.stderr)
        summary = json.loads(inspected.stdout)
        return summary, {f["check"]: f for f in summary["findings"]}

    def write(self, relative, text):
        with open(self.path(*relative.split("/")), "w", newline="") as f:
            f.write(text)

    def test_a_troubled_installation(self):
        # The daemon configuration names adm1, admin.cfg another server that
        # no lookup finds; the daemon's log holds "disk full" errors for a
        # volume this machine does not have, and one line dated tomorrow.
        self.write("tolumad/tolumad.cfg", "ADMINSERVER 'adm1'\nPORT_NUMBER '1234'\n")
        self.write("tolumad/admin.cfg", "backup-admin\n")
        lines = ["%s E54000100 tolumad5 (412) toltar_write: Cannot write Q:\\backup\\s%d.tar "
                 "(112: There is not enough space on the disk.)" % (stamp(3600 - i), i) for i in range(300)]
        lines.append("%s E00010030 tolumad5 (412) clean_dir: Unable to erase file 'x' (13: Permission denied)"
                     % stamp(-86400))
        self.write("log/tolumad5.lg1", "\r\n".join(lines) + "\r\n")
        # Names are looked up in the product's hosts file only: it knows this
        # machine, not the administration server, which the run asks for as
        # QMX_HOSTNAME.
        hosts = os.path.join(self.tmp, "hosts")
        self.write_hosts(hosts)
        summary, f = self.collect({"QMX_HOSTFILE": harness.win_path(hosts), "QMX_ONLYHOSTFILE": "1",
                                   "QMX_HOSTNAME": "backup-admin"})

        self.assertNotIn("q:\\", [v["root"] for v in summary["disks"]])
        self.assertEqual(f["disk_space"]["status"], "fail")
        self.assertIn('300 "disk full" lines (system error 112)', f["disk_space"]["evidence"])
        self.assertIn("for q:\\, which the disk report does not list", f["disk_space"]["evidence"])
        self.assertIn("Cannot write Q:\\backup\\s299.tar", f["disk_space"]["lines"][-1])

        self.assertEqual(f["node_file_overrides"]["evidence"],
                         "admin.cfg sets the administration server to backup-admin, "
                         "over ADMINSERVER 'adm1' of tolumad.cfg")
        unresolved = f["admin_server_unresolved"]
        self.assertEqual(unresolved["status"], "fail")
        self.assertTrue(unresolved["evidence"].startswith(
            "the administration server backup-admin (from admin.cfg) did not resolve:"), unresolved["evidence"])
        self.assertIn("mygethostbyname [L257]: Bad end backup-admin", unresolved["lines"][-1])

        self.assertEqual(f["daemon_not_running"]["status"], "warn")
        self.assertTrue(f["daemon_not_running"]["evidence"].startswith("tolumad5.exe is not in the process list"))
        self.assertIn("tolinfo.exe", [p["name"] for p in summary["processes"]["list"]])

        self.assertEqual(summary["run"]["collection"]["from"], "run record")
        self.assertRegex(f["lines_after_collection"]["evidence"],
                         r"^trace lines dated after the collection ended \(.*\): 1, from ")
        self.assertIn("file 'x'", f["lines_after_collection"]["lines"][0])
        # The line of tomorrow counts in no recent window.
        self.assertNotIn("file 'x'", "".join(f["trace_errors_24h"]["lines"]))
        self.assertTrue(f["top_error_group"]["evidence"].startswith("300 x toltar_write 5400/100"))

    def write_hosts(self, path):
        with open(path, "w") as f:
            f.write(f"127.0.0.30  {socket.gethostname()}\n")

    def test_lost_pairs_after_a_syntax_error(self):
        self.write("tolumad/tolumad.cfg",
                   "# daemon\nADMINSERVER 'adm1'\nQMX_NODAEMON 1\nPORT_NUMBER '7000'\nMAX_LOGSIZE '100000'\n")
        summary, f = self.collect({"STRIP_DOMAIN": "1"})
        self.assertEqual(f["configuration_syntax"]["status"], "fail")
        self.assertEqual(f["configuration_syntax"]["evidence"],
                         "tolumad.cfg line 3: a name not followed by a quoted value (QMX_NODAEMON 1); "
                         "never read after it: PORT_NUMBER '7000', MAX_LOGSIZE '100000'")
        # What the product lost: the port stays the default, as the run recorded.
        self.assertEqual(summary["run"]["settings"]["node"]["port"], {"value": 617, "source": "default"})
        self.assertEqual(summary["configuration"]["node"]["port"]["value"], 617)


if __name__ == "__main__":
    unittest.main()
