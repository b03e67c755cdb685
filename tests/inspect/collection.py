"""Hand-made collection archives for tolinspect's tests, and how to run it.

A collection archive holds tolinfo/<report> members and inner archives
tolinfo/<dir>.tar whose members are named <dir>/..., as tolinfo writes them.
"""

import gzip
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import tarfile
import threading
import time

TOLINSPECT = os.environ.get("TOLINSPECT") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "native", "bin", "tolinspect")

# TOLINSPECT_TEST_NOW (seconds since 1970) fixes "now" for archives made the
# same on every run.
NOW = float(os.environ.get("TOLINSPECT_TEST_NOW") or time.time())

# TOLINSPECT_KEEP_ARCHIVES=DIR keeps a copy of every archive and rule
# directory that run() gives tolinspect, named by content, and each run's
# arguments, for bench/same-outputs.sh.
KEEP_DIR = os.environ.get("TOLINSPECT_KEEP_ARCHIVES")
_keep_lock = threading.Lock()

# GNU tar's option that gives every member the time NOW, not the file's.
TAR_MTIME = "--mtime=@%d" % int(NOW)


def gzipped(data, level=9):
    """data gzip'd, the header's time NOW."""
    return gzip.compress(data, level, mtime=int(NOW))


def stamp(seconds_ago=0):
    """A trace time stamp, local time, so many seconds before now."""
    return time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(NOW - seconds_ago))


def iso(seconds_ago=0):
    """The same moment as the summary shows a trace time without a run record: ISO 8601, no offset."""
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(NOW - seconds_ago))


def add_file(tar, name, data, mtime=None):
    """Adds a file of data: bytes, or a readable object whose len() is its size."""
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = int(mtime or NOW)
    info.mode = 0o666
    tar.addfile(info, data if hasattr(data, "read") else io.BytesIO(data))


def add_dir(tar, name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = 0o777
    info.mtime = int(NOW)
    tar.addfile(info)


def inner_tar(directory, files, format=tarfile.USTAR_FORMAT):
    """The bytes of an inner archive of directory with files {relative name: bytes}."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=format) as tar:
        add_dir(tar, directory + "/")
        for name, data in files.items():
            add_file(tar, directory + "/" + name, data)
    return buf.getvalue()


class EmptyFilesTar(io.RawIOBase):
    """An inner archive of directory holding count empty files
    (directory/0000000, directory/0000001, ...), its bytes made as they are
    read, so that one of hundreds of thousands of members is never held whole.
    Each file's header is one made by tarfile with its number and checksum
    put in, which is many times faster than a TarInfo per file."""

    DIGITS = 7
    BATCH = 4096  # headers made at a time

    def __init__(self, directory, count):
        super().__init__()
        self.count = count
        info = tarfile.TarInfo(directory + "/" + "0" * self.DIGITS)
        info.mtime = int(NOW)
        info.mode = 0o666
        self.template = info.tobuf(tarfile.USTAR_FORMAT)
        self.name_end = len(info.name)
        # The checksum less the digits' bytes; the field is six octal digits, NUL, space.
        self.checksum = int(self.template[148:154], 8) - sum(b"0" * self.DIGITS)
        buf = io.BytesIO()
        with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            add_dir(tar, directory + "/")
        self.chunks = self._chunks(buf.getvalue()[:tarfile.BLOCKSIZE])
        self.pending, self.offset = b"", 0

    def __len__(self):
        # The directory's header, a header per file, two zero blocks.
        return (1 + self.count + 2) * tarfile.BLOCKSIZE

    def readable(self):
        return True

    def _chunks(self, directory_header):
        t, start = self.template, self.name_end - self.DIGITS
        yield directory_header
        for first in range(0, self.count, self.BATCH):
            headers = []
            for i in range(first, min(first + self.BATCH, self.count)):
                digits = b"%0*d" % (self.DIGITS, i)
                checksum = b"%06o\0 " % (self.checksum + sum(digits))
                headers += (t[:start], digits, t[self.name_end:148], checksum, t[156:])
            yield b"".join(headers)
        yield bytes(2 * tarfile.BLOCKSIZE)

    def readinto(self, buffer):
        # Fills the buffer whole unless the archive ends: tarfile takes a
        # short read for the end of the data.
        done = 0
        while done < len(buffer):
            if self.offset == len(self.pending):
                self.pending, self.offset = next(self.chunks, b""), 0
                if not self.pending:
                    break
            n = min(len(buffer) - done, len(self.pending) - self.offset)
            buffer[done:done + n] = memoryview(self.pending)[self.offset:self.offset + n]
            self.offset += n
            done += n
        return done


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


def make_archive(path, members, format=tarfile.USTAR_FORMAT):
    """Writes the outer archive: a directory member, then members in order
    ({name: bytes}; None leaves a member out)."""
    with tarfile.open(path, "w", format=format) as tar:
        add_dir(tar, "tolinfo/")
        for name, data in members.items():
            if data is not None:
                add_file(tar, name, data)


def _digest(path):
    """The SHA-256 of a file, or of a directory's names, link targets and file contents."""
    h = hashlib.sha256()
    if os.path.isdir(path):
        for top, dirs, files in os.walk(path):
            dirs.sort()
            for name in sorted(dirs + files):
                full = os.path.join(top, name)
                h.update(os.path.relpath(full, path).encode("utf-8", "surrogateescape") + b"\0")
                if os.path.islink(full):
                    h.update(b"link " + os.readlink(full).encode("utf-8", "surrogateescape"))
                elif os.path.isfile(full):
                    with open(full, "rb") as f:
                        h.update(hashlib.file_digest(f, "sha256").digest())
    else:
        with open(path, "rb") as f:
            h.update(hashlib.file_digest(f, "sha256").digest())
    return h.hexdigest()[:16]


def _blocking(top, names):
    """The names in top of what is neither a file, a directory nor a link (a
    FIFO, a device), which could block a copy."""
    plain = (stat.S_IFREG, stat.S_IFDIR, stat.S_IFLNK)
    return [n for n in names if stat.S_IFMT(os.lstat(os.path.join(top, n)).st_mode) not in plain]


def _kept(path):
    """path copied into KEEP_DIR, an archive as archives/<digest>/<its name>, a
    rule directory as rules/<digest> (links as links); the copy's name
    relative to KEEP_DIR."""
    if os.path.isdir(path):
        rel = os.path.join("rules", _digest(path))
    else:
        rel = os.path.join("archives", _digest(path), os.path.basename(path))
    dest = os.path.join(KEEP_DIR, rel)
    if not os.path.lexists(dest):
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        if os.path.isdir(path):
            shutil.copytree(path, dest, symlinks=True, ignore=_blocking)
        else:
            shutil.copyfile(path, dest)
    return rel


def _keep(args):
    """Keeps the archives (regular files) and rule directories of one run and,
    when all it names were kept, adds {"rules": [...], "archives": [...],
    "diff": bool} to KEEP_DIR/runs.jsonl."""
    rules, archives, diff, whole = [], [], False, True
    i = 0
    while i < len(args):
        arg = str(args[i])
        if arg in ("--rules", "--html", "--extract") and i + 1 < len(args):
            if arg == "--rules":
                if os.path.isdir(args[i + 1]):
                    rules.append(_kept(args[i + 1]))
                else:
                    whole = False
            i += 2
            continue
        if arg == "--test-rules":
            return
        if arg == "--diff":
            diff = True
        elif not arg.startswith("-"):
            if os.path.isfile(arg):
                archives.append(_kept(arg))
            else:
                whole = False
        i += 1
    if archives and whole:
        with open(os.path.join(KEEP_DIR, "runs.jsonl"), "a") as f:
            f.write(json.dumps({"rules": rules, "archives": archives, "diff": diff}) + "\n")


def run(*args, timeout=120):
    if KEEP_DIR:
        with _keep_lock:
            _keep(args)
    return subprocess.run([TOLINSPECT, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)


def long_names_gzip(path, count, name_size, members=None):
    """A gzip'd collection archive (members, default_members() when None,
    then count empty files under tolinfo/ with GNU long names of name_size
    bytes, each different), its bytes written without holding it whole: gzip
    streams one after the other read as one, and the long run of each name
    is one stream compressed once."""
    head = io.BytesIO()
    with tarfile.open(fileobj=head, mode="w", format=tarfile.GNU_FORMAT) as tar:
        add_dir(tar, "tolinfo/")
        for name, data in (default_members() if members is None else members).items():
            add_file(tar, name, data)
        end = tar.offset
    prefix = "tolinfo/%07d/"
    run = b"n" * (name_size - len(prefix % 0))
    padding = bytes(-(name_size + 1) % tarfile.BLOCKSIZE)
    long_link = tarfile.TarInfo("././@LongLink")
    long_link.type = tarfile.GNUTYPE_LONGNAME
    long_link.size = name_size + 1
    long_link.mtime = int(NOW)
    with open(path, "wb") as f:
        f.write(gzipped(head.getvalue()[:end], 9))
        middle = gzipped(run, 9)
        for i in range(count):
            name = (prefix % i).encode()
            info = tarfile.TarInfo((name + run)[:tarfile.LENGTH_NAME].decode())
            info.mtime = int(NOW)
            f.write(gzipped(long_link.tobuf(tarfile.GNU_FORMAT) + name, 1))
            f.write(middle)
            f.write(gzipped(b"\0" + padding + info.tobuf(tarfile.GNU_FORMAT), 1))
        f.write(gzipped(bytes(2 * tarfile.BLOCKSIZE), 1))
