"""What tolinfo.exe tells about itself and the system it runs on: its
resources as Windows reads them (version texts, the application manifest),
and sysversion.txt under several Windows versions of the Wine prefix, whose
build a small program with the same manifest confirms."""

import os
import re
import tarfile
import unittest
import xml.etree.ElementTree as ET

import harness

RESOURCES_EXE = os.path.join(harness.BIN_DIR, "fileresources.exe")
VERSION_RECORD_EXE = os.path.join(harness.BIN_DIR, "versionrecord.exe")
MANIFEST = os.path.join(harness.REPO_DIR, "src", "collector", "tolinfo.manifest")

ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}


def winecfg_version(name):
    r = harness.run_exe("winecfg", ["/v", name], env=harness.clean_env())
    if r.returncode != 0:
        raise AssertionError(f"winecfg /v {name}: {r.returncode} {r.stderr}")


class ResourcesTest(unittest.TestCase):

    def test_version_texts_and_manifest(self):
        r = harness.run_exe(RESOURCES_EXE, [harness.win_path(harness.TOLINFO_EXE)])
        self.assertEqual(r.returncode, 0, r.stdout)
        head, manifest = r.stdout_raw.replace(b"\r\n", b"\n").split(b"Manifest\n", 1)
        texts = dict(line.split("\t", 1) for line in head.decode().splitlines())
        self.assertEqual(texts, {
            "FixedFileVersion": "5.2.27.0",
            "FixedProductVersion": "5.2.27.0",
            "CompanyName": "Toluma Software",
            "FileDescription": "Collects diagnostic information for support",
            "FileVersion": "5.2.27",
            "InternalName": "tolinfo",
            "LegalCopyright": "(c) Toluma Software",
            "OriginalFilename": "tolinfo.exe",
            "ProductName": "Toluma Network Backup",
            "ProductVersion": "5.2.27",
        })
        with open(MANIFEST, "rb") as f:
            self.assertEqual(manifest, f.read().replace(b"\r\n", b"\n"))

        root = ET.fromstring(manifest)
        levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        supported = {e.get("Id") for e in root.iter(COMPAT + "supportedOS")}
        self.assertEqual(supported, SUPPORTED_OS)
        pages = [e.text for e in root.iter(SETTINGS_2019 + "activeCodePage")]
        self.assertEqual(pages, ["UTF-8"])


class WindowsVersionTest(harness.InstallTestCase):
    """Changes the prefix's Windows version: runs alone (RUN_SERIAL) and sets
    it back to Windows 7."""

    def version_record(self):
        r = harness.run_exe(VERSION_RECORD_EXE)
        self.assertEqual(r.returncode, 0, r.stdout)
        fields = r.stdout.rstrip("\n").split("\t")
        return [int(f) for f in fields[:5]] + [int(fields[5], 16), int(fields[6]), fields[7]]

    def sysversion(self):
        result = self.run_tolinfo()
        self.assertEqual(result.returncode, 0, result.stdout)
        tmp = self.path("tmp")
        names = [n for n in os.listdir(tmp) if re.fullmatch(r"TOLINFO_.*\.tar", n)]
        self.assertEqual(len(names), 1, names)
        with tarfile.open(os.path.join(tmp, names.pop())) as tar:
            text = tar.extractfile("tolinfo/sysversion.txt").read()
        os.remove(os.path.join(tmp, tar.name))
        return text

    def test_each_version_reports_its_own_build(self):
        self.addCleanup(winecfg_version, "win7")
        # Windows 10 and 8.1 tell their true build only to a program that
        # declares them; 7 and Vista tell it to every program. The program
        # with the same manifest shows the build the system tells.
        cases = [("win10", 18362, b"Professional  (Build 18362)"),
                 ("win81", 9600, b"Professional  (Build 9600)"),
                 ("win7", 7601, b"Professional Service Pack 1 (Build 7601)"),
                 ("vista", 6002, b"Professional Service Pack 2 (Build 6002)"),
                 ("win2008r2", 7601, b"Server Service Pack 1 (Build 7601)")]
        for name, build, text in cases:
            with self.subTest(name):
                winecfg_version(name)
                record = self.version_record()
                self.assertEqual(record[2], build, record)
                self.assertEqual(record[6], 65001, "the manifest's code page")
                self.assertEqual(self.sysversion(), text)


if __name__ == "__main__":
    unittest.main()
