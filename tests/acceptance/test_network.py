"""The network start-up of a run of tolinfo.exe: the host name that names
the archive (through the product's hosts file and QMX_HOSTNAME), the Windows
Sockets lines of the trace, and the packet trace file."""

import datetime
import glob
import io
import os
import re
import socket
import tarfile
import unittest

import console
import harness


class NetworkRunTest(harness.InstallTestCase):

    def archives(self):
        return sorted(os.path.basename(p) for p in glob.glob(self.path("tmp", "TOLINFO_*.tar")))

    def inner_members(self, archive, inner):
        """Member name to data of an inner archive of the final archive."""
        with tarfile.open(self.path("tmp", archive)) as outer:
            data = outer.extractfile(f"tolinfo/{inner}").read()
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            return {m.name: tar.extractfile(m).read() if m.isfile() else None for m in tar}

    def run_with_hosts(self, hosts, **env):
        """A run that looks names up in the hosts file only; the result and
        the dates the archive's name may hold."""
        before = datetime.date.today()
        result = self.run_tolinfo(env={"QMX_HOSTFILE": harness.win_path(hosts),
                                       "QMX_ONLYHOSTFILE": "1", **env})
        return result, {d.strftime("%m-%d-%y") for d in (before, datetime.date.today())}

    def test_archive_named_after_qmx_hostname_found_in_the_hosts_file(self):
        # This machine's name and the wanted name share an address of the file;
        # no lookup leaves the file.
        hosts = os.path.join(self.tmp, "hosts")
        with open(hosts, "w") as f:
            f.write(f"127.0.0.30  {socket.gethostname()}   # this machine\n")
            f.write("127.0.0.30  Support-Box.Example.com\n")
        result, dates = self.run_with_hosts(hosts, QMX_HOSTNAME="Support-Box.Example.com")
        self.assertEqual(result.returncode, 0, result.stdout)
        archives = self.archives()
        self.assertEqual(len(archives), 1, archives)
        self.assertIn(archives[0], {f"TOLINFO_Support-Box_{d}.tar" for d in dates})
        self.assertEqual(result.stdout, console.full(self.win_root, archives[0]))

        # The default level shows how Windows Sockets was started: 1.1 first,
        # then the 2.2 that Wine offers.
        starts = re.findall(r"E20290100 tolinfo5 \(\d+\) myWSAStartup: (.*)\r\n", self.trace())
        self.assertEqual(starts, ["Initialising version (1.1) of winsock.dll ",
                                  "Trying a more recent version of winsock.dll:2.2",
                                  "Initialising version (2.2) of winsock.dll "])

    def test_a_host_name_never_chooses_a_directory(self):
        """A backslash in the host name (here from the hosts file; the
        network's reverse lookup can give one as well) would make the
        archive's name a path into tmp\\TOLINFO_sub, or through a link there
        out of the installation. It becomes "_": one plain archive directly
        in tmp, and nothing is written under TOLINFO_sub."""
        hosts = os.path.join(self.tmp, "hosts")
        with open(hosts, "w") as f:
            f.write(f"127.0.0.1  sub\\x  {socket.gethostname()}\n")
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        for kind in ("directory", "link"):
            with self.subTest(kind):
                planted = self.path("tmp", "TOLINFO_sub")
                if kind == "directory":
                    os.makedirs(planted)
                else:
                    os.symlink(outside, planted)
                result, dates = self.run_with_hosts(hosts, TOLINFO5LOGLEVEL="60")
                self.assertEqual(result.returncode, 0, result.stdout)
                [archive] = self.archives()
                self.assertIn(archive, {f"TOLINFO_sub_x_{d}.tar" for d in dates})
                self.assertTrue(os.path.isfile(self.path("tmp", archive)))
                self.assertEqual(sorted(os.listdir(self.path("tmp"))), sorted([archive, "TOLINFO_sub"]))
                self.assertEqual(os.listdir(planted), [])
                self.assertEqual(os.listdir(outside), [])
                self.assertEqual(result.stdout, console.full(self.win_root, archive))
                # The trace shows the name as it was found.
                self.assertIn("mygethostname: Normal end ('sub\\x')", self.trace())
                # So does the run record, beside the part in the archive's name.
                self.assertEqual(harness.run_record(self.path("tmp", archive))["host"],
                                 {"name": "sub\\x", "file_name_part": "sub_x"})
                os.unlink(self.path("tmp", archive))
                if kind == "directory":
                    os.rmdir(planted)
                else:
                    os.unlink(planted)

    def test_host_names_of_any_script_and_length_name_the_archive(self):
        """Names from the product's hosts file: bytes outside ASCII are part
        of the name, and the archive takes at most 63 characters of it (a
        host name label's limit, never cutting a character), so that its
        name always fits; the run completes."""
        cases = (("Cyrillic and Japanese", "ХОСТ-サーバ", "ХОСТ-サーバ"),
                 ("230 characters", "h" * 230, "h" * 63),
                 ("250 characters", "h" * 250, "h" * 63),
                 ("100 Cyrillic letters", "Ж" * 100, "Ж" * 63),
                 ("128 Cyrillic letters, 256 bytes", "Ж" * 128, "Ж" * 63),
                 ("255 Cyrillic letters", "Ж" * 255, "Ж" * 63),
                 ("emoji, two units each", "\U0001F600" * 40, "\U0001F600" * 31))
        hosts = os.path.join(self.tmp, "hosts")
        for name, host, part in cases:
            with self.subTest(name):
                with open(hosts, "w", encoding="utf-8") as f:
                    f.write(f"127.0.0.1  {host}  {socket.gethostname()}\n")
                result, dates = self.run_with_hosts(hosts)
                self.assertEqual(result.returncode, 0, result.stdout)
                [archive] = self.archives()
                self.assertIn(archive, {f"TOLINFO_{part}_{d}.tar" for d in dates})
                self.assertEqual(harness.run_record(self.path("tmp", archive))["host"],
                                 {"name": host, "file_name_part": part})
                os.remove(self.path("tmp", archive))

    def test_a_host_name_too_long_for_the_hosts_file_is_reported(self):
        """A name of 256 characters refuses its line: the run goes on with
        the machine's own name, and the trace says which line and why."""
        hosts = os.path.join(self.tmp, "hosts")
        with open(hosts, "w", encoding="utf-8") as f:
            f.write(f"127.0.0.1  {'Ж' * 256}  {socket.gethostname()}\n")
        result, dates = self.run_with_hosts(hosts)
        self.assertEqual(result.returncode, 0, result.stdout)
        [archive] = self.archives()
        self.assertIn(archive, {f"TOLINFO_{socket.gethostname().split('.')[0].lower()}_{d}.tar"
                                for d in dates})
        self.assertIn(f"readhostfile: Line 1 of host file {harness.win_path(hosts)} refused: "
                      "a name of 256 characters, at most 255 fit\r\n", self.trace())

    def test_qmx_hostname_limit_counts_characters(self):
        """QMX_HOSTNAME may have 254 characters, whatever their bytes: 128
        Cyrillic letters (256 bytes) name the archive."""
        wanted = "Ж" * 128
        hosts = os.path.join(self.tmp, "hosts")
        with open(hosts, "w", encoding="utf-8") as f:
            f.write(f"127.0.0.30  {socket.gethostname()}\n")
            f.write(f"127.0.0.30  {wanted}\n")
        result, dates = self.run_with_hosts(hosts, QMX_HOSTNAME=wanted)
        self.assertEqual(result.returncode, 0, result.stdout)
        [archive] = self.archives()
        self.assertIn(archive, {f"TOLINFO_{'Ж' * 63}_{d}.tar" for d in dates})
        self.assertEqual(harness.run_record(self.path("tmp", archive))["host"]["name"], wanted)

    def test_packet_trace_file_is_created_empty_and_packed(self):
        result = self.run_tolinfo(env={"QMX_PKT_DEBUG": "1"})
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(self.path("log", "tolinfo5.pkt"), "rb") as f:
            self.assertEqual(f.read(), b"")
        [archive] = self.archives()
        self.assertEqual(self.inner_members(archive, "log.tar")["log/tolinfo5.pkt"], b"")


if __name__ == "__main__":
    unittest.main()
