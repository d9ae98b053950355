#!/usr/bin/env bash
# scripts/bench runs exactly the programs built from bench/*.cpp: none is missing, and nothing else from
# the build's bench folder (CMake's own files and folders) is taken for a benchmark.
set -euo pipefail
SOURCE="$1"
BUILD="$2"
listed="$(PELM_BENCH_LIST=1 PELM_BUILD_DIR="$BUILD" "$SOURCE/scripts/bench" | xargs -n1 basename | sort)"
expected="$(find "$SOURCE/bench" -maxdepth 1 -name '*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)"
if [ "$listed" != "$expected" ]; then
    printf 'scripts/bench would run:\n%s\nbench/ holds:\n%s\n' "$listed" "$expected"
    exit 1
fi
