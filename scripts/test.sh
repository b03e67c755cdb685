#!/usr/bin/env bash
# Builds everything and runs every test: the product's tests through CTest
# under Wine, then the native sanitizer build, which replays every committed
# fuzz input through every fuzz target. Exit status 0 only when every test
# passes. Arguments go to both CTest runs (for example -R cleandir). Safe to
# run again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
source "$REPO_DIR/scripts/wine-prefix.sh"

"$REPO_DIR/scripts/build.sh"
"$REPO_DIR/scripts/build-native.sh"
wine_prefix_ensure
trap wine_server_stop EXIT
wine_server_start

status=0
(cd "$BUILD_DIR" && ctest --output-on-failure "$@") || status=1
(cd "$NATIVE_DIR" && ctest --output-on-failure "$@") || status=1
exit "$status"
