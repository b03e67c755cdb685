#!/usr/bin/env bash
# Builds everything and runs every test through CTest under Wine.
# Exit status 0 only when every test passes. Safe to run again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
source "$REPO_DIR/scripts/wine-prefix.sh"

"$REPO_DIR/scripts/build.sh"
wine_prefix_ensure
trap wine_server_stop EXIT
wine_server_start

cd "$BUILD_DIR"
ctest --output-on-failure "$@"
