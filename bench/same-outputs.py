"""The three steps of bench/same-outputs.sh:

  same-outputs.py jobs INPUTS > JOBS            the command lines to run, as JSON
  same-outputs.py run PROGRAM INPUTS JOBS OUT   runs each, keeps its outputs in OUT
  same-outputs.py compare JOBS OLD NEW          says which outputs differ; 0 when none

INPUTS holds fuzz-inspect/, fuzz-extract/, libarchive/ (archives), kept/
(archives/, rules/ and runs.jsonl as the test suite keeps them) and demo/.
Every command runs in INPUTS, so that the names it shows are the same for
every program.
"""

import concurrent.futures
import difflib
import hashlib
import json
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys

GROUPS = ("fuzz-inspect", "fuzz-extract", "libarchive", "kept/archives", "demo")
PAGE = "../pages/%s.html"          # relative to INPUTS; the same name for every program
MODES = (("text", []), ("--json", ["--json"]), ("--html", ["--html", PAGE]))
PAIRS = 50                         # --diff pairs of the kept archives
HANG_GUARD = 600                   # seconds per run, as the hostile archives' tests allow
MEMORY = 4 << 30                   # bytes of address space (or resident set under the address sanitizer)
WORKERS = 4
SHOWN_LINES = 12                   # of the diff of one differing output
# The page's generation time, the one output that differs from run to run.
GENERATED = re.compile(rb'(<p class="meta">Made by [^<]* on )\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ(</p>)')
STREAMS = ("status", "stdout", "stderr", "page")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def archives(inputs):
    """Every input archive, group by group in name order, the first of the same bytes only."""
    seen, found = set(), {group: [] for group in GROUPS}
    for group in GROUPS:
        for top, _, files in sorted(os.walk(os.path.join(inputs, group))):
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(top, name), inputs)
                d = digest(os.path.join(inputs, rel))
                if d not in seen:
                    seen.add(d)
                    found[group].append(rel)
    return found


def make_jobs(inputs):
    """Each input in the three modes; each run the tests kept with rules or
    --diff; --diff of consecutive kept archives and of the demo's archive
    against a kept one, in the three modes."""
    found = archives(inputs)
    commands = [[path] for group in GROUPS for path in found[group]]
    kept = os.path.join(inputs, "kept", "runs.jsonl")
    recorded = set()
    if os.path.exists(kept):
        with open(kept) as f:
            for line in f:
                r = json.loads(line)
                if r["rules"] or r["diff"]:
                    recorded.add((tuple(r["rules"]), tuple(r["archives"]), r["diff"]))
    for rules, paths, diff in sorted(recorded):
        args = [a for rule_dir in rules for a in ("--rules", "kept/" + rule_dir)]
        commands.append(args + (["--diff"] if diff else []) + ["kept/" + p for p in paths])
    generated = found["kept/archives"]
    step = max(1, (len(generated) - 1) // PAIRS)
    for i in list(range(0, len(generated) - 1, step))[:PAIRS]:
        commands.append(["--diff", generated[i], generated[i + 1]])
    for demo in found["demo"][:1]:
        if generated:
            commands += [["--diff", demo, generated[0]], ["--diff", generated[0], demo]]
    inputs_count = sum(map(len, found.values()))
    sys.stderr.write("same-outputs: %d inputs (%s), %d kept command lines with --rules or --diff, "
                     "%d --diff pairs more\n" % (inputs_count, ", ".join("%s %d" % (g, len(found[g])) for g in GROUPS),
                                                 len(recorded), len(commands) - inputs_count - len(recorded)))
    jobs = []
    for command in commands:
        for mode, options in MODES:
            jobs.append({"id": "%05d" % len(jobs), "mode": mode,
                         "args": [o % ("%05d" % len(jobs)) if o == PAGE else o for o in options] + command})
    return jobs


def limits(program):
    """How a run's memory is bounded: an address-space limit, or, for a
    program built with the address sanitizer (whose shadow memory such a
    limit refuses), the sanitizer's own resident-set limit."""
    def address_space():
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))
    probe = subprocess.run([program, "--version"], preexec_fn=address_space, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode == 0:
        return address_space, {}
    return None, {"ASAN_OPTIONS": "hard_rss_limit_mb=%d" % (MEMORY >> 20)}


def run_all(program, inputs, jobs_file, out):
    program = os.path.abspath(program)
    with open(jobs_file) as f:
        jobs = json.load(f)
    pages = os.path.join(inputs, "..", "pages")
    for d in (out, pages):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    preexec, extra = limits(program)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/"),
           "LANG": "C.UTF-8", "TZ": "UTC", **extra}
    if "TMPDIR" in os.environ:
        env["TMPDIR"] = os.environ["TMPDIR"]

    def one(job):
        try:
            r = subprocess.run([program, *job["args"]], cwd=inputs, env=env, preexec_fn=preexec,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=HANG_GUARD)
            status, stdout, stderr = b"%d\n" % r.returncode, r.stdout, r.stderr
        except subprocess.TimeoutExpired as e:
            status, stdout, stderr = b"timeout\n", e.stdout or b"", e.stderr or b""
        base = os.path.join(out, job["id"])
        for name, data in (("status", status), ("stdout", stdout), ("stderr", stderr)):
            with open(base + "." + name, "wb") as f:
                f.write(data)
        if job["mode"] == "--html":
            page = os.path.join(pages, job["id"] + ".html")
            if os.path.exists(page):
                with open(page, "rb") as f:
                    masked = GENERATED.sub(rb"\1(time masked)\2", f.read(), count=1)
                with open(base + ".page", "wb") as f:
                    f.write(masked)
                os.remove(page)

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        list(pool.map(one, jobs))
    open(os.path.join(out, ".done"), "w").close()
    print("same-outputs: %s ran %d command lines" % (program, len(jobs)))


def read(path):
    """The bytes of an output, or None when the run left none (a page not written)."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def compare(jobs_file, old, new):
    with open(jobs_file) as f:
        jobs = json.load(f)
    compared, differing = 0, 0
    for job in jobs:
        different = []
        for stream in STREAMS:
            a, b = (read(os.path.join(d, job["id"] + "." + stream)) for d in (old, new))
            if a is None and b is None:
                continue
            compared += 1
            if a != b:
                different.append((stream, a, b))
        if not different:
            continue
        differing += 1
        command = ["PAGE" if a.startswith("../pages/") else a for a in job["args"]]
        print("differs: mode %s, tolinspect %s" % (job["mode"], shlex.join(command)))
        for stream, a, b in different:
            if a is None or b is None:
                print("  %s: only the %s run wrote one" % (stream, "old" if b is None else "new"))
                continue
            lines = list(difflib.unified_diff(a.decode("utf-8", "replace").splitlines(),
                                              b.decode("utf-8", "replace").splitlines(),
                                              "old " + stream, "new " + stream, lineterm=""))
            print("  " + "\n  ".join(lines[:SHOWN_LINES] or ["%s: the bytes differ, not the lines" % stream]))
    print("same-outputs: %d command lines, %d outputs compared (exit status, standard output and error, "
          "page): %s" % (len(jobs), compared,
                         "all identical" if differing == 0 else "%d command lines differ" % differing))
    return 0 if differing == 0 else 1


def main(argv):
    if argv[1:2] == ["jobs"] and len(argv) == 3:
        json.dump(make_jobs(argv[2]), sys.stdout, indent=0)
        return 0
    if argv[1:2] == ["run"] and len(argv) == 6:
        run_all(*argv[2:])
        return 0
    if argv[1:2] == ["compare"] and len(argv) == 5:
        return compare(*argv[2:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
