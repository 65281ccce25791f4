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

echo "== sanitizer build and tests (ASan, UBSan, bounded fuzz run, fuzz regressions)"
# libFuzzer comes only with clang; Debian's clang-14 may lack the plain name.
clang_cxx=$(command -v clang++ || command -v clang++-14 || true)
if [[ -z "$clang_cxx" ]]; then
  echo "the sanitizer suite needs clang++ (Debian packages clang-14 and libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER="$clang_cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSLATEWRIGHT_SANITIZE=ON -DSLATEWRIGHT_FUZZ=ON -DSLATEWRIGHT_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== Windows build: non-ASCII names and the end-to-end tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DSLATEWRIGHT_TESTS=OFF -DSLATEWRIGHT_BENCH=OFF
cmake --build build-win -j"$jobs" --target slatewright windows_utf8_names_check
tools/run_under_wine.sh build-win/windows_utf8_names_check.exe Drehtag_ü Szene_ä.avi
SLATEWRIGHT_TEST_EXE="$PWD/build-win/slatewright.exe" build/e2e_tests

echo "== install"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix"
test -x "$prefix/bin/slatewright"
man -l "$prefix/share/man/man1/slatewright.1" | grep -q "SYNOPSIS" ||
  { echo "the installed man page does not render" >&2; exit 1; }
echo "installed and rendered: bin/slatewright, share/man/man1/slatewright.1"
