#!/usr/bin/env bash
# Configures (once) and builds the native sanitizer build of the portable
# modules and the fuzz targets (tests/fuzz) into $NATIVE_DIR (default
# $BUILD_DIR/native), with clang, the address and undefined-behaviour
# sanitizers and libFuzzer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
"$REPO_DIR/scripts/setup.sh"
if [ ! -f "$NATIVE_DIR/CMakeCache.txt" ]; then
  cmake -S "$REPO_DIR/tests/fuzz" -B "$NATIVE_DIR" -G Ninja \
        -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$NATIVE_DIR" "$@"
