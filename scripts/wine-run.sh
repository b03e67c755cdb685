#!/usr/bin/env bash
# Runs a Windows executable under the project's Wine prefix (the CTest emulator).
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec $PIN "$WINE" "$@"
