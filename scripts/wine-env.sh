# Sourced by the scripts: where the build and its Wine prefix live, and how Wine is run.
# BUILD_DIR may be set to keep several builds (and Wine prefixes) apart.
REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO_DIR/build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$REPO_DIR/$BUILD_DIR ;; esac
# The native sanitizer build of the portable modules and the fuzz targets.
NATIVE_DIR=$BUILD_DIR/native
export WINEPREFIX=${WINEPREFIX:-$BUILD_DIR/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
export LANG=C.UTF-8

WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver64
# Wine's client and server wake each other for every file call: on one CPU
# file-heavy runs are about ten times faster than spread over two. WINE_CPU
# picks the CPU, so that two builds can test side by side.
PIN="taskset -c ${WINE_CPU:-0}"
