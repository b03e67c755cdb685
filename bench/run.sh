#!/usr/bin/env bash
# Packing speed of tar_dir under Wine against GNU tar run natively and against
# filecalls, the fewest calls any packer for this platform can make (list the
# tree; per file one open, one read, one close; the bytes copied into one
# output), on two generated trees. Run by hand, never by CI:
#
#   bench/run.sh [runs] [tree...]    (default 5 runs of each, after one warm-up;
#                                     trees "large" and "small", both by default)
#
#   (a) "large": about 1 GiB in 200 files in a few nested directories
#   (b) "small": 20,000 files of 1 to 8 KiB
#
# Wine runs pinned to one CPU (server and client), which measured about ten
# times faster for file-heavy work on two-core machines. Prints the median,
# minimum and maximum time of each program and the ratios of the medians.
# BENCH_DIR (default $BUILD_DIR/bench-data) holds the trees and the archives;
# the trees are generated once and kept. FILECALLS_PIECE sets filecalls' read
# and write size (default 1 MiB: a plain copy at the platform's pace).
# BASELINE_BIN names the bin folder of another build (an earlier commit): its
# tarbench.exe is timed in the same runs, and its archives must equal ours
# byte for byte.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine-env.sh"
source "$REPO_DIR/scripts/wine-prefix.sh"

RUNS=${1:-5}
shift || true
TREES=${*:-large small}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-data}
mkdir -p "$BENCH_DIR"

"$REPO_DIR/scripts/build.sh" --target tarbench filecalls >/dev/null
BIN="$BUILD_DIR/bin"

generate() {
  python3 - "$BENCH_DIR" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(42)
chunk = rng.randbytes(1 << 20)

def write(path, size):
    with open(path, "wb") as f:
        while size > 0:
            n = min(size, len(chunk))
            f.write(chunk[:n])
            size -= n

large = os.path.join(root, "large")
if not os.path.exists(os.path.join(large, ".done")):
    total, n = 1 << 30, 200
    # Sizes around 5 MiB that add up to 1 GiB, odd sizes so files end mid-block.
    sizes = [rng.randint(3 << 20, 7 << 20) + rng.randint(1, 511) for _ in range(n)]
    scale = total / sum(sizes)
    sizes = [max(1, int(s * scale)) for s in sizes]
    for i, size in enumerate(sizes):
        d = os.path.join(large, f"d{i % 4}", f"e{i % 3}")
        os.makedirs(d, exist_ok=True)
        write(os.path.join(d, f"f{i:03d}.bin"), size)
    open(os.path.join(large, ".done"), "w").close()

small = os.path.join(root, "small")
if not os.path.exists(os.path.join(small, ".done")):
    for i in range(20000):
        d = os.path.join(small, f"d{i % 20:02d}")
        os.makedirs(d, exist_ok=True)
        write(os.path.join(d, f"f{i:05d}.txt"), rng.randint(1024, 8192))
    open(os.path.join(small, ".done"), "w").close()
EOF
}

now() { date +%s.%N; }

# Wall time of one command, in seconds; its output goes to $BENCH_DIR/last.out.
timed() {
  local t0 t1
  t0=$(now)
  "$@" >"$BENCH_DIR/last.out"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# The time the program measured itself (without Wine's process start and exit).
inner() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$BENCH_DIR/last.out"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }
# "median M s (min A, max B)" of the arguments.
stats() {
  printf '%s\n' "$@" | sort -n |
    awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2;
                         printf "median %.3f s (min %.3f, max %.3f)", m, a[1], a[NR]}'
}

gnu_tar() { (cd "$BENCH_DIR" && tar -cf "$BENCH_DIR/gnu-$1.tar" "$1"); }
ours() { (cd "$BENCH_DIR" && $PIN "$WINE" "$BIN/tarbench.exe" "ours-$1.tar" "$1"); }
baseline() { (cd "$BENCH_DIR" && $PIN "$WINE" "$BASELINE_BIN/tarbench.exe" "base-$1.tar" "$1"); }
minimal() {
  (cd "$BENCH_DIR" && $PIN "$WINE" "$BIN/filecalls.exe" "min-$1.out" "$1" "${FILECALLS_PIECE:-1048576}")
}

echo "generating trees in $BENCH_DIR (once)"
generate
wine_prefix_ensure
trap wine_server_stop EXIT
wine_server_start

# Prints one program's line: name, wall-time and inside-process statistics.
report() {
  local name=$1 wall=$2 in=$3
  echo "   $(printf '%-22s' "$name") wall $(stats $wall)"
  echo "   $(printf '%-22s' '') inside $(stats $in)"
}

for tree in $TREES; do
  echo "== $tree: $(find "$BENCH_DIR/$tree" -type f | wc -l) files, $(du -sh --apparent-size "$BENCH_DIR/$tree" | cut -f1)"
  # Warm-up: the trees in the page cache, Wine's server and libraries loaded.
  gnu_tar "$tree"
  ours "$tree" | sed 's/^/   warm-up: /'
  minimal "$tree" >/dev/null
  [ -n "${BASELINE_BIN:-}" ] && baseline "$tree" >/dev/null
  g=(); o=(); oi=(); m=(); mi=(); b=(); bi=()
  for ((i = 0; i < RUNS; i++)); do
    g+=("$(timed gnu_tar "$tree")")
    o+=("$(timed ours "$tree")")
    oi+=("$(inner)")
    m+=("$(timed minimal "$tree")")
    mi+=("$(inner)")
    if [ -n "${BASELINE_BIN:-}" ]; then
      b+=("$(timed baseline "$tree")")
      bi+=("$(inner)")
    fi
  done
  gm=$(printf '%s\n' "${g[@]}" | median)
  om=$(printf '%s\n' "${o[@]}" | median)
  oim=$(printf '%s\n' "${oi[@]}" | median)
  mm=$(printf '%s\n' "${m[@]}" | median)
  mim=$(printf '%s\n' "${mi[@]}" | median)
  echo "   GNU tar (native)       wall $(stats "${g[@]}")"
  report "tar_dir (Wine, pinned)" "${o[*]}" "${oi[*]}"
  report "filecalls (Wine)" "${m[*]}" "${mi[*]}"
  echo "   ratio tar_dir / GNU tar: $(ratio "$om" "$gm") (wall), $(ratio "$oim" "$gm") (inside)"
  echo "   ratio tar_dir / filecalls: $(ratio "$om" "$mm") (wall), $(ratio "$oim" "$mim") (inside)"
  if [ -n "${BASELINE_BIN:-}" ]; then
    bm=$(printf '%s\n' "${b[@]}" | median)
    report "baseline tar_dir" "${b[*]}" "${bi[*]}"
    echo "   ratio baseline / GNU tar: $(ratio "$bm" "$gm") (wall)"
    echo "   ratio baseline / filecalls: $(ratio "$bm" "$mm") (wall)"
    if cmp -s "$BENCH_DIR/ours-$tree.tar" "$BENCH_DIR/base-$tree.tar"; then
      echo "   archives of tar_dir and the baseline are byte for byte the same"
    else
      echo "   ARCHIVES DIFFER: ours-$tree.tar and base-$tree.tar"
    fi
  fi
  ours "$tree" | sed 's/^/   last run: /'
  if tar -tf "$BENCH_DIR/ours-$tree.tar" 2>"$BENCH_DIR/gnu-list.err" >/dev/null &&
     [ ! -s "$BENCH_DIR/gnu-list.err" ]; then
    echo "   GNU tar lists our archive without error or warning"
  else
    echo "   GNU TAR COMPLAINS about ours-$tree.tar:"; cat "$BENCH_DIR/gnu-list.err"
  fi
done
