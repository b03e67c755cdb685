#!/usr/bin/env bash
# tolinspect's speed and memory on two generated collection archives, against
# GNU tar listing the outer archive and every inner one (each inner archive
# piped out of the outer one). Run by hand, never by CI:
#
#   bench/inspect.sh [runs]     (default 5 runs of each, after one warm-up)
#
#   (a) "large": about 1 GiB, its log.tar holding 200 files of which 20 are
#       trace files full of trace lines
#   (b) "small": 20,001 files: 20,000 small files in log.tar and the reports
#
# tolinspect runs with its built-in rules, and again with 200 generated rules
# added (--rules: line patterns, configuration and process conditions).
# Then --diff of the large archive against a copy with 1 % of its files
# changed in place (same sizes and times: only their digests tell), against
# summarising both archives one after the other, with the diff's largest
# resident set size.
# The machine's load (uptime) is printed before and after.
# BASELINE_TOLINSPECT=<program> also times another build (an earlier
# tolinspect) in the same runs, for the ratio against it.
#
# tolinspect is built optimised and without the sanitizers for this, into
# $BUILD_DIR/native-bench. Prints the median, minimum and maximum time of
# each, the ratios of the medians, and tolinspect's largest resident set size
# with the 200 rules. BENCH_DIR (default $BUILD_DIR/bench-data) keeps the
# generated archives and rules.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine-env.sh"

RUNS=${1:-5}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-data}/inspect
mkdir -p "$BENCH_DIR"
"$REPO_DIR/scripts/setup.sh"
source "$REPO_DIR/bench/tolinspect-build.sh"
RULES200="$BENCH_DIR/rules200"

python3 - "$BENCH_DIR" <<'PYEOF'
import os, random, subprocess, sys, time
root = sys.argv[1]
rng = random.Random(42)
chunk = rng.randbytes(1 << 20)

def trace_text(size):
    lines, n, t = [], 0, 1700000000
    while n < size:
        stamp = time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(t + len(lines)))
        letter = "EIXVD"[len(lines) % 5]
        line = f"{stamp} {letter}2010{len(lines) % 9:04d} tolumad5 (412) mygethostbyname: line {len(lines)}\r\n"
        lines.append(line)
        n += len(line)
    return "".join(lines).encode()

def build(name, files):
    """files: iterable of (relative name under log/, size, kind)."""
    top = os.path.join(root, name)
    done = os.path.join(top, ".done")
    if os.path.exists(done):
        return
    tree = os.path.join(top, "tree")
    info = os.path.join(tree, "tolinfo")
    log = os.path.join(tree, "log")
    os.makedirs(info, exist_ok=True)
    for rel, size, kind in files:
        path = os.path.join(log, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            if kind == "trace":
                f.write(trace_text(size))
            else:
                while size > 0:
                    f.write(chunk[:min(size, len(chunk))])
                    size -= len(chunk)
    for d in ("tolboot", "tolc", "lang", "tolumad"):
        os.makedirs(os.path.join(tree, d), exist_ok=True)
        with open(os.path.join(tree, d, "x.cfg"), "w") as f:
            f.write("PORT_NUMBER '617'\n")
    for d in ("log", "tolboot", "tolc", "lang", "tolumad"):
        subprocess.run(["tar", "--format=ustar", "-cf", os.path.join(info, d + ".tar"), "-C", tree, d], check=True)
    with open(os.path.join(info, "sysversion.txt"), "w") as f:
        f.write("Professional Service Pack 1 (Build 7601)")
    for report in ("process.txt", "diskinfo.txt", "TOLUMA_DIR"):
        open(os.path.join(info, report), "w").close()
    subprocess.run(["tar", "--format=ustar", "-cf", os.path.join(top, "TOLINFO_bench_01-17-05.tar"),
                    "-C", tree, "tolinfo"], check=True)
    subprocess.run(["rm", "-rf", tree], check=True)
    open(done, "w").close()

def changed_copy(name, copy, every):
    """The archive name again as copy, one file in every of log.tar's files
    changed in place: one byte of its first block, its size and time kept."""
    src = os.path.join(root, name, "TOLINFO_bench_01-17-05.tar")
    top = os.path.join(root, copy)
    done = os.path.join(top, ".done")
    if os.path.exists(done):
        return
    os.makedirs(top, exist_ok=True)
    dst = os.path.join(top, "TOLINFO_bench_01-18-05.tar")
    with open(src, "rb") as f, open(dst, "wb") as g:
        g.write(f.read())
    # ustar: a 512-byte header, then the data in 512-byte blocks; the
    # inner log.tar is walked the same way inside the outer member.
    with open(dst, "r+b") as g:
        at, n = 0, 0
        while True:
            g.seek(at)
            header = g.read(512)
            if len(header) < 512 or header == bytes(512):
                break
            name_field = header[:100].rstrip(b"\0").decode()
            size = int(header[124:136].rstrip(b"\0 ") or b"0", 8)
            if name_field == "tolinfo/log.tar":
                inner = at + 512
                while True:
                    g.seek(inner)
                    h = g.read(512)
                    if len(h) < 512 or h == bytes(512):
                        break
                    isize = int(h[124:136].rstrip(b"\0 ") or b"0", 8)
                    if h[156:157] in (b"0", b"\0") and isize > 0:
                        if n % every == 0:
                            g.seek(inner + 512)
                            first = g.read(1)
                            g.seek(inner + 512)
                            g.write(bytes([first[0] ^ 0xFF]))
                        n += 1
                    inner += 512 + (isize + 511) // 512 * 512
            at += 512 + (size + 511) // 512 * 512
    open(done, "w").close()

sizes = [rng.randint(3 << 20, 7 << 20) for _ in range(200)]
scale = (1 << 30) / sum(sizes)
build("large", [(f"d{i % 4}/f{i:03d}." + ("lg1" if i % 10 == 0 else "bin"), int(s * scale),
                 "trace" if i % 10 == 0 else "data") for i, s in enumerate(sizes)])
build("small", [(f"d{i % 20:02d}/f{i:05d}.txt", rng.randint(1024, 8192), "data") for i in range(19995)])
changed_copy("large", "large-changed", 100)

# 200 rules: most with a line pattern (some matching the generated lines),
# the rest on the configuration and the processes.
rules = os.path.join(root, "rules200")
os.makedirs(rules, exist_ok=True)
for i in range(200):
    if i % 4 == 3:
        when = (f"  config:\n    name: SETTING_{i}\n    present: true\n" if i % 8 == 3 else
                f"  process:\n    name: program{i}.exe\n    absent: true\n")
    else:
        level = ["error", "warning", "detail"][i % 3]
        when = (f"  trace:\n    level: {level}\n    message: 'line (?P<n>\\d*{i:03d})$'\n"
                f"    window: {1 + i % 7}d\n")
    with open(os.path.join(rules, f"r{i:03d}.yaml"), "w") as f:
        f.write(f"id: generated_{i:03d}\ntitle: generated rule {i}\nseverity: warn\nwhen:\n{when}"
                f"evidence: generated rule {i} fired\nremedy: none\n")
PYEOF

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", b - a }'; }

# GNU tar lists the outer archive and, piped out of it, each inner one.
gnu_listing() {
  local archive=$1 inner
  tar -tvf "$archive" >/dev/null
  for inner in log tolboot tolc lang tolumad; do
    tar -xOf "$archive" "tolinfo/$inner.tar" | tar -tvf - >/dev/null
  done
}

stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# Other work on the machine changes the figures: its load is printed with them.
echo "load before: $(uptime)"
for name in large small; do
  archive="$BENCH_DIR/$name/TOLINFO_bench_01-17-05.tar"
  members=$(tar -tf "$archive" | wc -l)
  inner_members=$(tar -xOf "$archive" tolinfo/log.tar | tar -tf - | wc -l)
  echo "== $name: $(du -h "$archive" | cut -f1), $members outer members, $inner_members in log.tar"
  "$TOLINSPECT" "$archive" >/dev/null; gnu_listing "$archive"   # warm-up
  : >"$BENCH_DIR/t.ins"; : >"$BENCH_DIR/t.200"; : >"$BENCH_DIR/t.base"; : >"$BENCH_DIR/t.tar"
  for _ in $(seq "$RUNS"); do
    t0=$(now); "$TOLINSPECT" "$archive" >/dev/null; t1=$(now); elapsed "$t0" "$t1" >>"$BENCH_DIR/t.ins"
    t0=$(now); "$TOLINSPECT" --rules "$RULES200" "$archive" >/dev/null; t1=$(now)
    elapsed "$t0" "$t1" >>"$BENCH_DIR/t.200"
    if [ -n "${BASELINE_TOLINSPECT:-}" ]; then
      t0=$(now); "$BASELINE_TOLINSPECT" "$archive" >/dev/null; t1=$(now); elapsed "$t0" "$t1" >>"$BENCH_DIR/t.base"
    fi
    t0=$(now); gnu_listing "$archive"; t1=$(now); elapsed "$t0" "$t1" >>"$BENCH_DIR/t.tar"
  done
  read -r im imin imax < <(stats <"$BENCH_DIR/t.ins")
  read -r rm rmin rmax < <(stats <"$BENCH_DIR/t.200")
  read -r gm gmin gmax < <(stats <"$BENCH_DIR/t.tar")
  rss=$( { /usr/bin/time -f %M "$TOLINSPECT" --rules "$RULES200" "$archive" >/dev/null; } 2>&1 | tail -n 1)
  printf "  tolinspect, built-in rules     median %ss (min %s, max %s)\n" "$im" "$imin" "$imax"
  printf "  tolinspect, and 200 rules      median %ss (min %s, max %s)\n" "$rm" "$rmin" "$rmax"
  printf "  GNU tar listing                median %ss (min %s, max %s)\n" "$gm" "$gmin" "$gmax"
  awk -v a="$im" -v b="$gm" 'BEGIN { printf "  ratio tolinspect / GNU tar: %.2f\n", a / b }'
  if [ -n "${BASELINE_TOLINSPECT:-}" ]; then
    read -r bm bmin bmax < <(stats <"$BENCH_DIR/t.base")
    printf "  baseline tolinspect            median %ss (min %s, max %s)\n" "$bm" "$bmin" "$bmax"
    awk -v a="$im" -v r="$rm" -v b="$bm" \
        'BEGIN { printf "  ratio built-in rules / baseline: %.2f, 200 rules / baseline: %.2f\n", a / b, r / b }'
  fi
  echo "  tolinspect largest resident set with 200 rules: $((rss / 1024)) MiB"
done

# --diff of the large archive against its copy with 1 % of the files changed,
# against summarising both.
old="$BENCH_DIR/large/TOLINFO_bench_01-17-05.tar"
new="$BENCH_DIR/large-changed/TOLINFO_bench_01-18-05.tar"
echo "== diff: large against a copy with 1 % of its files changed"
"$TOLINSPECT" --diff "$old" "$new" | grep -A3 "tolinfo/log.tar"
: >"$BENCH_DIR/t.diff"; : >"$BENCH_DIR/t.both"
for _ in $(seq "$RUNS"); do
  t0=$(now); "$TOLINSPECT" --diff "$old" "$new" >/dev/null; t1=$(now); elapsed "$t0" "$t1" >>"$BENCH_DIR/t.diff"
  t0=$(now); "$TOLINSPECT" "$old" >/dev/null; "$TOLINSPECT" "$new" >/dev/null; t1=$(now)
  elapsed "$t0" "$t1" >>"$BENCH_DIR/t.both"
done
read -r dm dmin dmax < <(stats <"$BENCH_DIR/t.diff")
read -r bm bmin bmax < <(stats <"$BENCH_DIR/t.both")
rss=$( { /usr/bin/time -f %M "$TOLINSPECT" --diff "$old" "$new" >/dev/null; } 2>&1 | tail -n 1)
printf "  tolinspect --diff              median %ss (min %s, max %s)\n" "$dm" "$dmin" "$dmax"
printf "  summaries of both              median %ss (min %s, max %s)\n" "$bm" "$bmin" "$bmax"
awk -v a="$dm" -v b="$bm" 'BEGIN { printf "  ratio diff / both summaries: %.2f\n", a / b }'
echo "  tolinspect --diff largest resident set: $((rss / 1024)) MiB"
echo "load after: $(uptime)"
