#!/usr/bin/env bash
# Builds and runs every test: the normal suite, the sanitizer suite with a
# bounded fuzz run, the Windows builds (64- and 32-bit) under Wine, and the
# install. Each stage builds in a directory of its own (build-test*), so a
# developer's build/ is never reconfigured.
#   bash tools/test_all.sh [--only normal|sanitize|windows|install] [--no-setup]
# First it installs the Debian packages the stages to run need and the
# machine lacks (tools/test-packages lists them): as root, or through sudo
# where that needs no password; otherwise it names them and the command that
# installs them, and stops. --no-setup skips that step (a machine that is not
# Debian, with the same programs installed its own way).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

usage() { echo "usage: $0 [--only normal|sanitize|windows|install] [--no-setup]"; }
only=
setup=true
while (($#)); do
  case $1 in
    --only) [[ $# -ge 2 ]] || { usage >&2; exit 2; }; only=$2; shift 2 ;;
    --only=*) only=${1#--only=}; shift ;;
    --no-setup) setup=false; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
case $only in
  "" | normal | sanitize | windows | install) ;;
  *) usage >&2; exit 2 ;;
esac
wanted() { [[ -z $only || $only == "$1" ]]; }

# The packages of tools/test-packages that the stages to run use.
needed_packages() {
  local package stages stage use
  while read -r package stages _; do
    [[ -z $package || $package == \#* ]] && continue
    use=false
    for stage in ${stages//,/ }; do
      case $stage in
        all | normal | sanitize | windows | install) ;;
        *) echo "tools/test-packages: $package is for an unknown stage \"$stage\"" >&2; return 2 ;;
      esac
      if [[ $stage == all ]] || wanted "$stage"; then use=true; fi
    done
    if $use; then echo "$package"; fi
  done <tools/test-packages
}

set_up() {
  local needed
  needed=$(needed_packages) || exit 2
  if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "This is not a Debian system, so the packages the tests need cannot be checked. By their Debian names" \
      "(tools/test-packages says what each is for) they are:" $needed >&2
    echo "Install what provides them, then run: bash tools/test_all.sh${only:+ --only $only} --no-setup" >&2
    exit 1
  fi
  local missing=() architectures=() package architecture
  for package in $needed; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  for package in "${missing[@]}"; do
    [[ $package == *:* ]] || continue
    architecture=${package#*:}
    if [[ $architecture != "$(dpkg --print-architecture)" && " ${architectures[*]} " != *" $architecture "* ]] &&
      ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
      architectures+=("$architecture")
    fi
  done

  local as=()
  if ((EUID != 0)); then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      as=(sudo -n)
    else
      {
        echo "These Debian packages are missing (tools/test-packages says what each is for): ${missing[*]}"
        echo "Install them with:"
        for architecture in "${architectures[@]}"; do echo "  sudo dpkg --add-architecture $architecture"; done
        echo "  sudo apt-get update && sudo apt-get install ${missing[*]}"
      } >&2
      exit 1
    fi
  fi
  # A package of another architecture (the 32-bit Wine) comes on its own:
  # where that architecture cannot be had, the stage that uses it copes
  # (it compiles the program and says it could not run it), so the run
  # goes on without it.
  local native=() foreign=()
  for package in "${missing[@]}"; do
    if [[ $package == *:* ]]; then foreign+=("$package"); else native+=("$package"); fi
  done
  echo "== installing: ${missing[*]}"
  "${as[@]}" apt-get update -qq
  if ((${#native[@]})); then
    "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${native[@]}"
  fi
  if ((${#foreign[@]})); then
    if ! { for architecture in "${architectures[@]}"; do "${as[@]}" dpkg --add-architecture "$architecture"; done &&
           "${as[@]}" apt-get update -qq &&
           "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${foreign[@]}"; }; then
      echo "== ${foreign[*]} could not be installed; going on without it"
    fi
  fi
}

if $setup; then set_up; fi

# Ninja where it is installed; a tree keeps the generator it was made with.
configure() {
  local dir=$1
  shift
  local generator=()
  if [[ ! -f $dir/CMakeCache.txt ]] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S . -B "$dir" "${generator[@]}" "$@"
}

# normal_build TESTS BENCH SEALS [build argument...]: the normal stage
# requires the tests, the benchmarks (BENCH holds for their slow-storage test
# bed too) and the seal check. The Windows and install stages use programs
# of the normal build: they build what they need of it when it is not their
# turn to run whole, and require only what that needs.
normal_build() {
  configure build-test -DCMAKE_BUILD_TYPE=Release -DSLATEWRIGHT_WERROR=ON -DSLATEWRIGHT_TESTS="$1" \
    -DSLATEWRIGHT_BENCH="$2" -DSLATEWRIGHT_SLOW_STORAGE="$2" -DSLATEWRIGHT_SEALS="$3"
  shift 3
  cmake --build build-test -j"$jobs" "$@"
}

started=$SECONDS

if wanted normal; then
  echo "== normal build and tests"
  normal_build ON ON ON
  ctest --test-dir build-test --output-on-failure -j"$jobs"
fi

if wanted sanitize; then
  echo "== sanitizer build and tests (ASan, UBSan, bounded fuzz run, fuzz regressions)"
  # libFuzzer comes only with clang; Debian's clang-14 may lack the plain name.
  clang_cxx=$(command -v clang++ || command -v clang++-14 || true)
  if [[ -z "$clang_cxx" ]]; then
    echo "the sanitizer suite needs clang++ (tools/test-packages: clang-14 and libclang-rt-14-dev)" >&2
    exit 1
  fi
  configure build-test-sanitize -DCMAKE_CXX_COMPILER="$clang_cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSLATEWRIGHT_WERROR=ON -DSLATEWRIGHT_SANITIZE=ON -DSLATEWRIGHT_FUZZ=ON -DSLATEWRIGHT_TESTS=ON -DSLATEWRIGHT_BENCH=OFF \
    -DSLATEWRIGHT_SLOW_STORAGE=OFF -DSLATEWRIGHT_SEALS=ON
  cmake --build build-test-sanitize -j"$jobs"
  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-test-sanitize --output-on-failure -j"$jobs"
fi

# Each Windows program runs the same checks: non-ASCII names through the
# platform layer, the case folding against the real search, the seal check
# through XmlLite, and the end-to-end tests.
windows_checks() {
  local dir=$1
  tools/run_under_wine.sh "$dir/windows_utf8_names_check.exe" Drehtag_ü Szene_ä.avi
  tools/run_under_wine.sh "$dir/windows_case_fold_check.exe"
  tools/run_under_wine.sh "$dir/windows_seal_check.exe"
  tools/run_under_wine.sh --start-server "$dir/slatewright.exe"
  local status=0
  SLATEWRIGHT_TEST_EXE="$PWD/$dir/slatewright.exe" build-test/e2e_tests || status=$?
  tools/run_under_wine.sh --stop-server "$dir/slatewright.exe"
  return $status
}

if wanted windows; then
  echo "== Windows build: non-ASCII names, case folding, the seal check and the end-to-end tests under Wine"
  configure build-test-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DSLATEWRIGHT_TESTS=OFF -DSLATEWRIGHT_BENCH=OFF -DSLATEWRIGHT_SLOW_STORAGE=OFF -DSLATEWRIGHT_SEALS=ON
  cmake --build build-test-win -j"$jobs" --target slatewright windows_utf8_names_check windows_case_fold_check \
    windows_seal_check
  if [[ -n $only ]]; then normal_build ON AUTO AUTO --target e2e_tests; fi
  windows_checks build-test-win

  echo "== 32-bit Windows build"
  configure build-test-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DSLATEWRIGHT_TESTS=OFF -DSLATEWRIGHT_BENCH=OFF -DSLATEWRIGHT_SLOW_STORAGE=OFF -DSLATEWRIGHT_SEALS=ON
  cmake --build build-test-win32 -j"$jobs" --target slatewright windows_utf8_names_check windows_case_fold_check \
    windows_seal_check
  if tools/run_under_wine.sh --loader build-test-win32/slatewright.exe >/dev/null 2>&1; then
    windows_checks build-test-win32
  else
    echo "no 32-bit Wine here (Debian: the i386 architecture and wine32:i386): the 32-bit program was compiled, not run"
  fi
fi

if wanted install; then
  echo "== install"
  if [[ -n $only ]]; then normal_build AUTO AUTO AUTO --target slatewright; fi
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install build-test --prefix "$prefix"
  test -x "$prefix/bin/slatewright"
  test -f "$prefix/share/doc/slatewright/json-schema.md"
  test -f "$prefix/share/doc/slatewright/undo-log.md"
  page=$(man -l "$prefix/share/man/man1/slatewright.1")
  grep -q "SYNOPSIS" <<<"$page" || { echo "the installed man page does not render" >&2; exit 1; }
  # Both are filled in from the project version.
  version=$("$prefix/bin/slatewright" | sed -n 's/^ *version=//p')
  grep -q "Slatewright $version" <<<"$page" ||
    { echo "the man page does not show the program's version $version" >&2; exit 1; }
  echo "installed and rendered: bin/slatewright, share/man/man1/slatewright.1 (version $version)"
fi

echo "== done in $((SECONDS - started)) s"
