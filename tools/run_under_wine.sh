#!/bin/sh
# Runs a Windows console program under Wine, headless, and passes its output
# and exit value through:
#   tools/run_under_wine.sh PROGRAM.exe [ARGUMENT...]
# The Wine prefix is private to the build: "wineprefix" beside the program,
# or SLATEWRIGHT_WINEPREFIX; it is made on first use. SLATEWRIGHT_WINE names
# the Wine loader when the usual ones are not the right ones.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [ARGUMENT...]" >&2
    exit 2
fi
program=$1
shift
if [ ! -f "$program" ]; then
    echo "$0: no such program: $program" >&2
    exit 2
fi

loader=${SLATEWRIGHT_WINE:-}
if [ -z "$loader" ]; then
    # Debian's wine64 package leaves its loader off PATH.
    for candidate in wine wine64 /usr/lib/wine/wine64 /usr/lib/wine/wine; do
        if command -v "$candidate" >/dev/null 2>&1; then
            loader=$(command -v "$candidate")
            break
        fi
    done
fi
if [ -z "$loader" ]; then
    echo "$0: Wine is not installed (Debian: apt-get install wine64)" >&2
    exit 2
fi
case $loader in
    */lib/wine/*) export WINELOADER="$loader" ;;
esac

prefix=${SLATEWRIGHT_WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wineprefix}
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko download prompts, and no attempt to open a window.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine converts the command line from the Unix locale's character set, so
# only a UTF-8 locale hands UTF-8 arguments over unchanged.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *UTF-8* | *utf-8* | *UTF8* | *utf8*) ;;
    *) export LC_ALL=C.UTF-8 ;;
esac

if [ ! -f "$prefix/.ready" ]; then
    mkdir -p "$prefix"
    # Test runners may start several programs at once; one of them sets up
    # the prefix while the others wait.
    (
        if command -v flock >/dev/null 2>&1; then flock 9; fi
        if [ ! -f "$prefix/.ready" ]; then
            "$loader" wineboot --init >/dev/null 2>&1 || true
            server=$(command -v wineserver || true)
            [ -n "$server" ] || server=/usr/lib/wine/wineserver
            [ ! -x "$server" ] || "$server" -w || true
            if [ -f "$prefix/system.reg" ]; then
                : >"$prefix/.ready"
            else
                echo "$0: could not set up the Wine prefix $prefix" >&2
                exit 2
            fi
        fi
    ) 9>"$prefix.lock"
fi

exec "$loader" "$program" "$@"
