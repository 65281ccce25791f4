#!/bin/sh
# Runs a Windows console program under Wine, headless, and passes its output
# and exit value through:
#   tools/run_under_wine.sh PROGRAM.exe [ARGUMENT...]
# With --loader first, it only prints the Wine loader it would use, or fails
# when none for the program's kind (32 or 64 bits) is installed. With
# --start-server or --stop-server first, it starts a Wine server for the
# program's prefix that stays up until stopped, or stops it: a series of
# short programs (a test suite) then never connects to a server that is
# just shutting down, which Wine reports as "wine client error: recvmsg".
# The Wine prefix is private to the build: "wineprefix" beside the program,
# or SLATEWRIGHT_WINEPREFIX; it is made on first use. SLATEWRIGHT_WINE names
# the Wine loader when the usual ones are not the right ones.
set -eu

mode=run
case "${1:-}" in
    --loader) mode=loader; shift ;;
    --start-server) mode=start-server; shift ;;
    --stop-server) mode=stop-server; shift ;;
esac
if [ $# -lt 1 ]; then
    echo "usage: $0 [--loader | --start-server | --stop-server] PROGRAM.exe [ARGUMENT...]" >&2
    exit 2
fi
program=$1
shift
if [ ! -f "$program" ]; then
    echo "$0: no such program: $program" >&2
    exit 2
fi

# The loader for the program's kind. Debian's "wine" takes its 32-bit
# loader whenever that is installed, which cannot start a prefix that was
# made without it, so a 64-bit program asks for the 64-bit loader by name.
header=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j$((header + 4)) -N2 "$program" | tr -d ' ')
case $machine in
    8664) candidates="wine64 /usr/lib/wine/wine64 wine"; kind=64-bit ;;
    014c) candidates="/usr/lib/wine/wine wine"; kind=32-bit ;;
    *) echo "$0: not a Windows program for x86: $program" >&2; exit 2 ;;
esac
loader=${SLATEWRIGHT_WINE:-}
if [ -z "$loader" ]; then
    for candidate in $candidates; do
        # Debian's "wine" without its 32-bit loader runs 64-bit programs only.
        if [ "$kind" = 32-bit ] && [ "$candidate" = wine ] && [ -x /usr/lib/wine/wine64 ]; then continue; fi
        if command -v "$candidate" >/dev/null 2>&1; then
            loader=$(command -v "$candidate")
            break
        fi
    done
fi
if [ -z "$loader" ]; then
    echo "$0: no Wine for $kind programs is installed (Debian: wine64, and wine32:i386 for 32-bit)" >&2
    exit 2
fi
if [ "$mode" = loader ]; then
    echo "$loader"
    exit 0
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

case $mode in
    start-server | stop-server)
        server=/usr/lib/wine/wineserver64
        [ -x "$server" ] || server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
        # A server left by the program before may still be lingering.
        if [ "$mode" = start-server ]; then "$server" -w; exec "$server" -p; fi
        "$server" -k 2>/dev/null || true
        exec "$server" -w
        ;;
esac

exec "$loader" "$program" "$@"
