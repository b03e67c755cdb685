#!/usr/bin/env bash
# Builds tolinfo.exe and tolinspect, lays the sample installation from
# examples/install into build/demo/, runs the tool on it under Wine, lists the
# archive it made and shows the support side's summary of it.
# With a person at the terminal the tool asks its question; otherwise the
# answer is no. Safe to run again: every run starts from a fresh copy.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
source "$REPO_DIR/scripts/wine-prefix.sh"

"$REPO_DIR/scripts/build.sh"
"$REPO_DIR/scripts/build-native.sh" --target tolinspect
wine_prefix_ensure

DEMO="$BUILD_DIR/demo"
rm -rf "$DEMO"
cp -r "$REPO_DIR/examples/install" "$DEMO"
rm -f "$DEMO/tmp/.gitkeep"
mkdir -p "$DEMO/tmp"
# The network check program run after a yes answer: the small stand-in that
# the tests use.
if [ -f "$BUILD_DIR/bin/chkqmx.exe" ]; then
  mkdir -p "$DEMO/bin"
  cp "$BUILD_DIR/bin/chkqmx.exe" "$DEMO/bin/"
fi

trap wine_server_stop EXIT
wine_server_start

# Inside Wine the Linux path /a/b is Z:\a\b.
win_demo="Z:${DEMO//\//\\}"
wine_log="$BUILD_DIR/demo-wine.log"
echo "demo: running tolinfo.exe with TOLUMA_DIR=$win_demo"
echo
status=0
cd "$DEMO"
if [ -t 0 ] && [ -t 1 ]; then
  TOLUMA_DIR="$win_demo" $PIN "$WINE" "$BUILD_DIR/bin/tolinfo.exe" 2>"$wine_log" || status=$?
else
  echo "demo: no terminal, answering no to the question"
  printf 'n\n' | TOLUMA_DIR="$win_demo" $PIN "$WINE" "$BUILD_DIR/bin/tolinfo.exe" \
    2>"$wine_log" || status=$?
fi
echo
if [ "$status" -ne 0 ]; then
  echo "demo: tolinfo.exe ended with status $status (Wine's messages: $wine_log)"
  exit "$status"
fi

archive=$(ls -t "$DEMO"/tmp/TOLINFO_*.tar 2>/dev/null | head -n 1 || true)
if [ -z "$archive" ]; then
  echo "demo: no archive was made in $DEMO/tmp"
  exit 1
fi
echo "demo: the archive for support, $archive:"
tar -tvf "$archive"
echo
echo "demo: tolinfo/sysversion.txt in it:"
tar -xOf "$archive" tolinfo/sysversion.txt
echo
echo
echo "demo: the start of tolinfo/process.txt in it:"
tar -xOf "$archive" tolinfo/process.txt | head -n 5 | tr -d '\r'
echo
echo "demo: what support sees, build/native/bin/tolinspect on the archive:"
"$NATIVE_DIR/bin/tolinspect" "$archive"
