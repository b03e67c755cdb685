"""tolinspect on the test archives of the archive library it reads with
(../shared/corpus/libarchive/: every format the library knows, many of them
malformed on purpose), each given directly and wrapped as the inner archive
tolinfo/x.tar of a small sound collection archive: the summary, --extract
into a fresh directory and --diff against a sound archive each end (the time
limit is a guard against a hang, not a measure of speed) with an exit status
the manual gives, text only and no sanitizer report, and nothing is written
outside the extraction directory. The runs go four at a time."""

import concurrent.futures
import os
import re
import shutil
import tempfile
import unittest

from collection import default_members, make_archive, run

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "corpus",
                      "libarchive")
HANG_GUARD = 60  # seconds, per run
WORKERS = 4
CONTROLS = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")
SANITIZER = re.compile(rb"Sanitizer|runtime error:")


def listing(top, leave_out):
    """Every path under top with its size, but those under leave_out."""
    seen = []
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if os.path.join(root, d) != leave_out]
        for name in dirs + files:
            path = os.path.join(root, name)
            if path != leave_out:
                seen.append((os.path.relpath(path, top), os.lstat(path).st_size))
    return sorted(seen)


class CorpusTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolinspect-corpus-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.sound = os.path.join(self.tmp, "sound.tar")
        make_archive(self.sound, default_members())

    def wrapped(self, name, data):
        members = default_members()
        members["tolinfo/x.tar"] = data
        path = os.path.join(self.tmp, "wrapped-" + name + ".tar")
        make_archive(path, members)
        return path

    def faults(self, label, result, statuses):
        """What is wrong with one run's ending, as a list of texts."""
        out = []
        if result.returncode not in statuses:
            out.append("%s: exit status %d, expected one of %s" % (label, result.returncode, statuses))
        if SANITIZER.search(result.stderr):
            out.append("%s: sanitizer report: %r" % (label, result.stderr[:300]))
        for stream, data in (("stdout", result.stdout), ("stderr", result.stderr)):
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                out.append("%s: %s is not UTF-8" % (label, stream))
                continue
            if CONTROLS.search(text):
                out.append("%s: control characters on %s" % (label, stream))
        if any(line and not line.startswith("tolinspect: ") for line in result.stderr.decode("utf-8", "replace").split("\n")):
            out.append("%s: stderr is not tolinspect's messages: %r" % (label, result.stderr[:300]))
        return out

    def check(self, name, path, wrapped):
        """Every fault of the three runs on one archive."""
        # Wrapped, the outer archive is a sound collection: it is always summarised.
        readable = (0,) if wrapped else (0, 1)
        faults = []
        label = "%s%s" % (name, " wrapped" if wrapped else "")
        try:
            faults += self.faults(label + " summary", run(path, timeout=HANG_GUARD), readable)
            faults += self.faults(label + " --diff", run("--diff", self.sound, path, timeout=HANG_GUARD), readable)
            # Two levels of this case's own above the directory; the test's
            # folder above them is looked at once all have run.
            case = tempfile.mkdtemp(dir=self.tmp, prefix="case-")
            target = os.path.join(case, "a", "b", "out")
            os.makedirs(os.path.dirname(target))
            before = listing(case, target)
            result = run("--extract", target, path, timeout=HANG_GUARD)
            faults += self.faults(label + " --extract", result, (0, 1))
            if listing(case, target) != before:
                faults.append("%s --extract: wrote outside %s" % (label, target))
            if result.returncode != 0 and os.path.lexists(target):
                faults.append("%s --extract: refused, but %s was left" % (label, target))
            shutil.rmtree(case, ignore_errors=True)
        except Exception as e:  # a hang: the guard's TimeoutExpired
            faults.append("%s: %s" % (label, e))
        return faults

    def test_every_corpus_archive_ends_cleanly(self):
        names = sorted(os.listdir(CORPUS))
        self.assertGreater(len(names), 400)
        cases = []
        for name in names:
            path = os.path.join(CORPUS, name)
            with open(path, "rb") as f:
                cases.append((name, path, False))
                cases.append((name, self.wrapped(name, f.read()), True))
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(lambda case: self.check(*case), cases))
        faults = [fault for case in results for fault in case]
        left = set(os.listdir(self.tmp)) - {os.path.basename(p) for _, p, _ in cases} - {"sound.tar"}
        if left:
            faults.append("written outside the extraction directories: %s" % sorted(left))
        self.assertEqual(faults, [], "%d faults, the first: %s" % (len(faults), "\n".join(faults[:20])))


if __name__ == "__main__":
    unittest.main()
