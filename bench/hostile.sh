#!/usr/bin/env bash
# tolinspect's time and largest resident set size on hostile archives whose
# names and lists, kept whole, would take gigabytes. Run by hand, never by CI:
#
#   bench/hostile.sh
#
#   (a) "names-12M": a gzip'd collection archive of about 10.6 MB whose 8,500
#       members have GNU long names of 1,000,000 bytes each (it expands to about 8.5 GB,
#       past the expansion bound of 200 times its size)
#   (b) "names-1M": the same, about 1 MB (800 members)
#   (c) "files-300k": a plain collection archive whose log.tar holds 300,000
#       empty files
#
# Each is summarised, compared with itself (--diff) and extracted (--extract,
# into a directory removed afterwards). tolinspect is built optimised and
# without the sanitizers, as bench/inspect.sh builds it, into
# $BUILD_DIR/native-bench; BASELINE_TOLINSPECT=<program> measures another
# build too. BENCH_DIR (default $BUILD_DIR/bench-data) keeps the archives.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine-env.sh"

BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-data}/hostile
mkdir -p "$BENCH_DIR"
source "$REPO_DIR/bench/tolinspect-build.sh"

PYTHONPATH="$REPO_DIR/tests/inspect" python3 - "$BENCH_DIR" <<'PYEOF'
import os, sys
from collection import EmptyFilesTar, default_members, long_names_gzip, make_archive
root = sys.argv[1]
for name, count in (("names-12M", 8500), ("names-1M", 800)):
    path = os.path.join(root, "TOLINFO_" + name + "_01-17-05.tar.gz")
    if not os.path.exists(path):
        long_names_gzip(path, count, 1000000)
path = os.path.join(root, "TOLINFO_files-300k_01-17-05.tar")
if not os.path.exists(path):
    members = default_members()
    members["tolinfo/log.tar"] = EmptyFilesTar("log", 300000)
    make_archive(path, members)
PYEOF

# One run: its time, largest resident set size and exit status.
measure() {
  local label=$1; shift
  local status=0 seconds kib
  /usr/bin/time -o "$BENCH_DIR/time.txt" -f "%e %M" "$@" >/dev/null 2>&1 || status=$?
  read -r seconds kib < <(tail -n 1 "$BENCH_DIR/time.txt")
  printf "  %-34s %8ss %8s MiB  exit %s\n" "$label" "$seconds" "$((kib / 1024))" "$status"
}

for name in names-12M names-1M files-300k; do
  archive=$(ls "$BENCH_DIR"/TOLINFO_"$name"_01-17-05.tar*)
  echo "== $name: $(du -h "$archive" | cut -f1)"
  for program in "$TOLINSPECT" ${BASELINE_TOLINSPECT:-}; do
    tag=$([ "$program" = "$TOLINSPECT" ] && echo "" || echo " (baseline)")
    measure "summary$tag" "$program" "$archive"
    measure "--diff with itself$tag" "$program" --diff "$archive" "$archive"
    rm -rf "$BENCH_DIR/extracted"
    measure "--extract$tag" "$program" --extract "$BENCH_DIR/extracted" "$archive"
    rm -rf "$BENCH_DIR/extracted"
  done
done
