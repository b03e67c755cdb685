#!/usr/bin/env bash
# Whether tolinspect still writes, byte for byte, what the tolinspect of an
# earlier commit writes. Run by hand, never by CI:
#
#   bench/same-outputs.sh [BASE [NEW_TOLINSPECT]]
#
# BASE (default, or when given as "": the merge base of HEAD and main) is
# exported with git archive (no worktree is added) and its tolinspect built
# (the native sanitizer build, tolinspect alone) under
# $SAME_OUTPUTS_DIR/base/<commit>; NEW_TOLINSPECT defaults to this tree's
# build/native/bin/tolinspect, built first. SAME_OUTPUTS_DIR defaults to
# $BUILD_DIR/same-outputs. Both programs run over the same inputs, made once
# into $SAME_OUTPUTS_DIR/inputs (remove it to make them again):
#   - every file of tests/fuzz/corpus/inspect and tests/fuzz/corpus/extract;
#   - the archives of ../shared/corpus/libarchive;
#   - every archive and rule directory the inspect tests give tolinspect,
#     with the command lines (TOLINSPECT_KEEP_ARCHIVES, "now" fixed by
#     TOLINSPECT_TEST_NOW);
#   - the demo's archive ($BUILD_DIR/demo/tmp, or made once by scripts/demo.sh
#     when Wine is here; skipped otherwise).
# Each input is read as text, --json and --html (the page's generation time
# masked); so is each kept command line with --rules or --diff, --diff of 50
# pairs of kept archives, and of the demo's archive against a kept one. Every
# exit status, standard output and error and page is compared; the BASE
# outputs are kept by commit. Prints how many were compared and each command
# line whose outputs differ with the head of the diff; exit status 0 only when
# all are identical.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine-env.sh"

CACHE=${SAME_OUTPUTS_DIR:-$BUILD_DIR/same-outputs}
INPUTS="$CACHE/inputs"
HELPER="$REPO_DIR/bench/same-outputs.py"
TEST_NOW=1798675200  # 2026-12-31 00:00:00 UTC: the kept archives' "now"
mkdir -p "$CACHE"

base=$(git -C "$REPO_DIR" rev-parse --verify "${1:-$(git -C "$REPO_DIR" merge-base HEAD main)}^{commit}")
base_dir="$CACHE/base/$base"
if [ ! -x "$base_dir/build/bin/tolinspect" ]; then
  echo "same-outputs: building tolinspect of $base"
  rm -rf "$base_dir"
  mkdir -p "$base_dir/src"
  git -C "$REPO_DIR" archive "$base" | tar -x -C "$base_dir/src"
  cmake -S "$base_dir/src/tests/fuzz" -B "$base_dir/build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  nice cmake --build "$base_dir/build" --target tolinspect -j4 >/dev/null
fi
BASE_TOLINSPECT="$base_dir/build/bin/tolinspect"

if [ $# -ge 2 ]; then
  NEW_TOLINSPECT=$(realpath "$2")
else
  nice "$REPO_DIR/scripts/build-native.sh" --target tolinspect -j4 >/dev/null
  NEW_TOLINSPECT="$NATIVE_DIR/bin/tolinspect"
fi

if [ ! -f "$INPUTS/.done" ]; then
  echo "same-outputs: making the inputs in $INPUTS"
  rm -rf "$INPUTS" "$CACHE/test-output"
  mkdir -p "$INPUTS/kept" "$CACHE/test-output"
  cp -r "$REPO_DIR/tests/fuzz/corpus/inspect" "$INPUTS/fuzz-inspect"
  cp -r "$REPO_DIR/tests/fuzz/corpus/extract" "$INPUTS/fuzz-extract"
  cp -r "$REPO_DIR/../shared/corpus/libarchive" "$INPUTS/libarchive"
  # The inspect tests, four modules at a time, keep what they give tolinspect;
  # a failing test still leaves its archives.
  (cd "$REPO_DIR/tests/inspect" && ls test_*.py | sed 's/\.py$//' |
     TOLINSPECT="$NEW_TOLINSPECT" TZ=UTC TOLINSPECT_TEST_NOW=$TEST_NOW TOLINSPECT_KEEP_ARCHIVES="$INPUTS/kept" \
     INSPECT_OUTPUT_DIR="$CACHE/test-output" nice xargs -P 4 -I{} sh -c \
       'python3 -m unittest {} >"$0/{}.log" 2>&1 || echo "same-outputs: {} failed (see $0/{}.log)"' \
       "$CACHE/test-output")
  [ -s "$INPUTS/kept/runs.jsonl" ] || echo "same-outputs: the inspect tests kept no archives (no TOLINSPECT_KEEP_ARCHIVES here?)"
  date +%s.%N >"$INPUTS/.done"  # this set of inputs, told apart from one made again
fi

if ! ls "$INPUTS"/demo/TOLINFO_*.tar >/dev/null 2>&1; then
  demo=$(ls -t "$BUILD_DIR"/demo/tmp/TOLINFO_*.tar 2>/dev/null | head -n 1 || true)
  if [ -z "$demo" ] && [ -x "$WINE" ] && [ ! -f "$CACHE/demo.log" ]; then
    echo "same-outputs: making the demo's archive (scripts/demo.sh, its output in $CACHE/demo.log)"
    { nice "$REPO_DIR/scripts/build.sh" -j4 && "$REPO_DIR/scripts/demo.sh" </dev/null; } >"$CACHE/demo.log" 2>&1 || true
    demo=$(ls -t "$BUILD_DIR"/demo/tmp/TOLINFO_*.tar 2>/dev/null | head -n 1 || true)
  fi
  if [ -n "$demo" ]; then
    mkdir -p "$INPUTS/demo"
    cp "$demo" "$INPUTS/demo/"
  else
    echo "same-outputs: the demo's archive skipped: none in $BUILD_DIR/demo/tmp, none made" \
         "(no Wine, or tried before: $CACHE/demo.log)"
  fi
fi

python3 "$HELPER" jobs "$INPUTS" >"$CACHE/jobs.json"
key=$(cat "$CACHE/jobs.json" "$INPUTS/.done" | sha256sum | cut -c1-16)
base_out="$base_dir/outputs-$key"
if [ ! -f "$base_out/.done" ]; then
  nice python3 "$HELPER" run "$BASE_TOLINSPECT" "$INPUTS" "$CACHE/jobs.json" "$base_out"
else
  echo "same-outputs: the outputs of $base kept in $base_out"
fi
nice python3 "$HELPER" run "$NEW_TOLINSPECT" "$INPUTS" "$CACHE/jobs.json" "$CACHE/new-outputs"
python3 "$HELPER" compare "$CACHE/jobs.json" "$base_out" "$CACHE/new-outputs"
