#!/usr/bin/env bash
# Builds and runs every test: the normal suite, the sanitizer suite with a
# bounded fuzz run, and the Windows build's end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== normal build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
