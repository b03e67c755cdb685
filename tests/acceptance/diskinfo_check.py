"""Checks a diskinfo.txt against what the system reports for each drive,
as the helper diskspace.exe prints it."""

import os

import harness

HEADER = (b"Volume         Vol Name       File System    Total Size     Free Size      \r\n")
NO_MOUNT_POINTS = b"This file system does not support Volume Mount Points.\r\n"
REPARSE_POINTS = 0x80

# Free space on the machine's disks moves while other programs write; when the
# two samples around a run differ, the report's value must lie between them,
# widened by this much.
FREE_SLACK = 256 * 1024 * 1024


def drives(env=None):
    """The helper's view of each drive, in the system's order."""
    r = harness.run_exe(os.path.join(harness.BIN_DIR, "diskspace.exe"), env=env)
    if r.returncode != 0:
        raise AssertionError("diskspace.exe failed: " + r.stdout + r.stderr)
    out = []
    for line in r.stdout.splitlines():
        root, label, fs, flags, ok, total, free = line.split("\t")
        out.append(dict(root=root, label=label, fs=fs, flags=int(flags, 16), ok=ok == "1",
                        total=int(total), free=int(free)))
    return out


def check_report(test, report, before, after, listed):
    """report: the bytes of diskinfo.txt; before/after: drives() taken around
    the run; listed: the drive letters (upper case) expected to have a row."""
    test.assertTrue(report.startswith(HEADER), report[:100])
    lines = report[len(HEADER):].split(b"\r\n")
    test.assertEqual(b"", lines.pop(), "every line ends with CR LF")
    by_root = {d["root"]: d for d in before}
    after_by_root = {d["root"]: d for d in after}
    order = [d["root"] for d in before if d["root"][0] in listed]
    test.assertEqual(sorted(listed), sorted(r[0] for r in order), "drives missing in Wine")
    # Rows in reverse order of the system's drive list, each followed by one line.
    test.assertEqual(2 * len(order), len(lines), report.decode("latin-1"))
    for i, root in enumerate(reversed(order)):
        d, d2 = by_root[root], after_by_root[root]
        row, note = lines[2 * i], lines[2 * i + 1]
        with test.subTest(root=root):
            test.assertTrue(d["ok"], d)
            fixed = "%-15s%-15s%-15s%-15d" % (root.lower(), d["label"], d["fs"], d["total"])
            test.assertEqual(fixed.encode("latin-1"), row[:60])
            test.assertEqual(d["total"], d2["total"])
            free_text = row[60:]
            free = int(free_text)
            test.assertEqual(b"%-15d" % free, free_text)
            if d["free"] == d2["free"]:
                test.assertEqual(d["free"], free)
            else:
                low, high = sorted((d["free"], d2["free"]))
                test.assertTrue(low - FREE_SLACK <= free <= high + FREE_SLACK, (free, low, high))
            # Wine never reports reparse-point support, so every volume gets this line.
            test.assertFalse(d["flags"] & REPARSE_POINTS, d)
            test.assertEqual(NO_MOUNT_POINTS[:-2], note)


def diskinfo_of_run(test, run, **kwargs):
    """Runs tolinfo (test.run_tolinfo) and returns its console result, its
    diskinfo.txt from the final archive and the helper's samples around it."""
    import re
    import tarfile
    env = harness.clean_env(kwargs.get("env"))
    before = drives(env)
    r = run(**kwargs)
    after = drives(env)
    test.assertEqual(0, r.returncode, r.stdout + r.stderr)
    test.assertNotIn("Impossible to get the disk information", r.stdout)
    tmp = test.path("tmp")
    names = [n for n in os.listdir(tmp) if re.fullmatch(r"TOLINFO_.*\.tar", n)]
    test.assertEqual(1, len(names), names)
    with tarfile.open(os.path.join(tmp, names[0])) as tar:
        report = tar.extractfile("tolinfo/diskinfo.txt").read()
    os.remove(os.path.join(tmp, names[0]))
    return r, report, before, after
