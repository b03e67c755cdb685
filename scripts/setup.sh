#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine (as root).
# Installs nothing that is already there. Recommended packages come along: Wine
# was measured with them.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
{ command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; } || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v python3 >/dev/null || need+=(python3)
# The JSON library of the run record (header-only).
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
tar --version 2>/dev/null | grep -q 'GNU tar' || need+=(tar)
command -v taskset >/dev/null || need+=(util-linux)
command -v tmux >/dev/null || need+=(tmux)
# A second tar reader besides GNU tar, for the archives' member names.
command -v bsdtar >/dev/null || need+=(libarchive-tools)
# The native build for memory checking: clang with its sanitizers and libFuzzer.
command -v clang++ >/dev/null || need+=(clang)
dpkg -s libfuzzer-14-dev >/dev/null 2>&1 || need+=(libfuzzer-14-dev)
# tolinspect, the support side: archives read with libarchive, JSON with
# nlohmann-json, and its HTML report rendered in headless Chromium by a test.
dpkg -s libarchive-dev >/dev/null 2>&1 || need+=(libarchive-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
command -v chromium >/dev/null || need+=(chromium)
# tolinspect's rules: rule files in YAML (checked by a parser that holds to the
# YAML test suite, read by another), line patterns matched in linear time.
dpkg -s libfyaml-dev >/dev/null 2>&1 || need+=(libfyaml-dev)
dpkg -s libyaml-cpp-dev >/dev/null 2>&1 || need+=(libyaml-cpp-dev)
dpkg -s libre2-dev >/dev/null 2>&1 || need+=(libre2-dev)
# tolinspect --diff: the files of two archives compared by an xxHash digest.
dpkg -s libxxhash-dev >/dev/null 2>&1 || need+=(libxxhash-dev)
# The JSON Schema of tolinspect's documents, checked against real outputs.
dpkg -s python3-jsonschema >/dev/null 2>&1 || need+=(python3-jsonschema)

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
