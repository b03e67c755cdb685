"""Hand-made collection archives for tolinspect's tests, and how to run it.

A collection archive holds tolinfo/<report> members and inner archives
tolinfo/<dir>.tar whose members are named <dir>/..., as tolinfo writes them.
"""

import io
import os
import subprocess
import tarfile
import time

TOLINSPECT = os.environ.get("TOLINSPECT") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "native", "bin", "tolinspect")

NOW = time.time()


def stamp(seconds_ago=0):
    """A trace time stamp, local time, so many seconds before now."""
    return time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(NOW - seconds_ago))


def iso(seconds_ago=0):
    """The same moment as the summary shows a trace time without a run record: ISO 8601, no offset."""
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(NOW - seconds_ago))


def add_file(tar, name, data, mtime=None):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = int(mtime or NOW)
    info.mode = 0o666
    tar.addfile(info, io.BytesIO(data))


def add_dir(tar, name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = 0o777
    info.mtime = int(NOW)
    tar.addfile(info)


def inner_tar(directory, files):
    """The bytes of an inner archive of directory with files {relative name: bytes}."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        add_dir(tar, directory + "/")
        for name, data in files.items():
            add_file(tar, directory + "/" + name, data)
    return buf.getvalue()


DISKINFO = (
    "Volume         Vol Name       File System    Total Size     Free Size      \r\n"
    "d:\\            Data           NTFS           107374182400   5368709120     \r\n"
    "No volume mount points found!\r\n"
    "c:\\            System         NTFS           64424509440    32212254720    \r\n"
    "Mount Point: mnt\\logs\\\r\n"
    "\tTarget of the volume mount point is \\\\?\\Volume{1}\\.\r\n"
)

PROCESSES = (
    "PID        PPID        NBTHREADS        PROCNAME\r\n"
    "4              0              90             System         \r\n"
    "612            4              3              smss.exe       \r\n"
    "1280           612            12             tolumad5.exe   \r\n"
)


def default_members():
    """Outer members and inner archives of a plain, sound collection archive."""
    return {
        "tolinfo/sysversion.txt": b"Professional Service Pack 1 (Build 7601)",
        "tolinfo/process.txt": PROCESSES.encode(),
        "tolinfo/diskinfo.txt": DISKINFO.encode(),
        "tolinfo/log.tar": inner_tar("log", {
            "tolumad5.lg1": (
                "\r\n********* %s START OF APPLICATION \"tolumad5 Toluma Network Backup 5.2.27\", "
                "LOGLEVEL=\"20\"\r\n"
                "%s I20100130 tolumad5 (412) mygethostbyname: Warning - domainname x in host name y discarded\r\n"
                % (stamp(3600), stamp(3500))).encode(),
            "product.log": b"not a trace file\n"}),
        "tolinfo/TOLUMA_DIR": b"C:\\Toluma",
        "tolinfo/tolboot.tar": inner_tar("tolboot", {"boot.log": b"boot\n"}),
        "tolinfo/tolc.tar": inner_tar("tolc", {"tolc.cfg": b"X 'y'\n"}),
        "tolinfo/lang.tar": inner_tar("lang", {"lang.default": b"EN\n"}),
        "tolinfo/tolumad.tar": inner_tar("tolumad", {"tolumad.cfg": b"PORT_NUMBER '617'\n"}),
    }


def make_archive(path, members):
    """Writes the outer archive: a directory member, then members in order
    ({name: bytes}; None leaves a member out)."""
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as tar:
        add_dir(tar, "tolinfo/")
        for name, data in members.items():
            if data is not None:
                add_file(tar, name, data)


def run(*args, timeout=120):
    return subprocess.run([TOLINSPECT, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
