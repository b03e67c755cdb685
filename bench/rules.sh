#!/usr/bin/env bash
# The cost of a trace line to tolinspect's rules, against how many groups a
# rule's pattern has. Run by hand, never by CI:
#
#   bench/rules.sh [lines] [runs]   (default 200,000 lines, 5 runs of each)
#
# One generated collection archive whose trace file holds that many
# time-ordered lines, all matched by one team rule: its message pattern has
# one optional named group, and again the most a pattern may have (100), each
# a ".*" that spans the line (the costliest groups to extract). tolinspect is
# built optimised and without the sanitizers, into $BUILD_DIR/native-bench.
# Prints the median, minimum and maximum time of each and the ratio of the
# medians: near 1 when a line costs the same however many groups there are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine-env.sh"

LINES=${1:-200000}
RUNS=${2:-5}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-data}/rules
mkdir -p "$BENCH_DIR"
"$REPO_DIR/scripts/setup.sh"
source "$REPO_DIR/bench/tolinspect-build.sh"

python3 - "$BENCH_DIR" "$LINES" <<'PYEOF'
import io, os, sys, tarfile, time
root, count = sys.argv[1], int(sys.argv[2])

def member(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size, info.mtime, info.mode = len(data), 1700000000, 0o666
    tar.addfile(info, io.BytesIO(data))

def stamp(t):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(t))

start = 1700000000 + count
trace = ("\r\n********* %s START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", LOGLEVEL=\"20\"\r\n"
         % stamp(start) + "".join(
             "%s E00010030 tolumad5 (412) clean_dir: Unable to erase file 'f%d' (13: Permission denied)\r\n"
             % (stamp(start - count + i), i) for i in range(count))).encode()
log = io.BytesIO()
with tarfile.open(fileobj=log, mode="w", format=tarfile.USTAR_FORMAT) as tar:
    member(tar, "log/tolumad5.lg1", trace)
with tarfile.open(os.path.join(root, "TOLINFO_bench_01-17-05.tar"), "w", format=tarfile.USTAR_FORMAT) as tar:
    member(tar, "tolinfo/log.tar", log.getvalue())
    member(tar, "tolinfo/sysversion.txt", b"Professional Service Pack 1 (Build 7601)")

for groups in (1, 100):
    rules = os.path.join(root, "groups%d" % groups)
    os.makedirs(rules, exist_ok=True)
    pattern = "".join("(?P<g%03d>.*)?" % i for i in range(groups))
    with open(os.path.join(rules, "team.yaml"), "w") as f:
        f.write("id: team_groups\ntitle: groups\nseverity: warn\nwhen:\n  trace:\n    function: clean_dir\n"
                "    message: '%s'\nevidence: '{count} lines, {g000}'\nremedy: none\n" % pattern)
PYEOF

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", b - a }'; }
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

archive="$BENCH_DIR/TOLINFO_bench_01-17-05.tar"
echo "== $LINES trace lines matched by one team rule"
for groups in 1 100; do
  "$TOLINSPECT" --rules "$BENCH_DIR/groups$groups" "$archive" >/dev/null   # warm-up
  : >"$BENCH_DIR/t.$groups"
  for _ in $(seq "$RUNS"); do
    t0=$(now); "$TOLINSPECT" --rules "$BENCH_DIR/groups$groups" "$archive" >/dev/null; t1=$(now)
    elapsed "$t0" "$t1" >>"$BENCH_DIR/t.$groups"
  done
  read -r m min max < <(stats <"$BENCH_DIR/t.$groups")
  printf "  pattern of %3d groups   median %ss (min %s, max %s)\n" "$groups" "$m" "$min" "$max"
  eval "median_$groups=$m"
done
awk -v a="$median_100" -v b="$median_1" 'BEGIN { printf "  ratio 100 groups / 1 group: %.2f\n", a / b }'
