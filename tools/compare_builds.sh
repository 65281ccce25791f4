#!/usr/bin/env bash
# Runs two builds of the tool over the same command lines, each on a fresh
# copy of one tree of clips at the same path, and reports every line whose
# standard output, standard error, exit value or resulting files differ.
# For a change that must keep the tool's behaviour exactly.
#
#   bash tools/compare_builds.sh OLD_SLATEWRIGHT NEW_SLATEWRIGHT [MAKE_SAMPLE_CLIP]
#
# MAKE_SAMPLE_CLIP defaults to the one beside NEW_SLATEWRIGHT; both builds
# see the clips it makes. Exits 1 when any line differs.
set -uo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
maker=$(realpath "${3:-$(dirname "$new")/make_sample_clip}")
base=$(mktemp -d "${TMPDIR:-/tmp}/compare_builds.XXXXXX")
trap 'rm -rf "$base"' EXIT

# The tree: current, old and half-size clips, ones that cannot be upgraded,
# a subdirectory, a clip named in bytes that are not UTF-8, things that
# are no clip, and tags files good and bad.
make_tree() {
    local w=$1
    mkdir -p "$w/sub/deeper" "$w/dir.avi"
    "$maker" "$w/cur.avi" --version 6 > /dev/null
    "$maker" "$w/old.avi" > /dev/null
    "$maker" "$w/v3.avi" --version 3 --record-size 492 > /dev/null
    "$maker" "$w/half.avi" --half --version 6 > /dev/null
    "$maker" "$w/meta.avi" --metadata > /dev/null
    "$maker" "$w/indx.avi" --indx 200 > /dev/null
    "$maker" "$w/nojunk.avi" --junk 16 > /dev/null
    "$maker" "$w/v9.avi" --version 9 --record-size 700 > /dev/null
    "$maker" "$w/sub/a.avi" --version 4 --record-size 600 > /dev/null
    "$maker" "$w/sub/deeper/b.avi" --version 6 > /dev/null
    "$maker" "$w/"$'caf\xe9'".avi" --version 6 > /dev/null
    : > "$w/empty.avi"
    head -c 5000 /dev/zero | tr '\0' 'x' > "$w/text.avi"
    printf 'file,TAKE,LOGC,REEL\ncur.avi,4,from the sheet,R1\nold.avi,5,,R2\nsub/a.avi,6,x,\n' > "$w/tags.csv"
    printf 'file,TAKE,NOPE\ncur.avi,x,1\nmissing.avi,2,\n' > "$w/bad.csv"
    printf 'file,REEL\r\ncur.avi,Caf\xe9\r\n' > "$w/latin.csv"
    printf 'file,TAKE\nnothere.avi,1\ncur.avi,2\n' > "$w/unmatched.csv"
}

# One command line per case, run by bash in the tree with $SW the tool; a
# case may run the tool more than once (its exit values echoed). A stop
# (Ctrl-C) is sent while the tool waits for a clip another program locked;
# `set -m` so that the tool in the background still takes SIGINT.
cases() {
    cat << 'EOF'
$SW
$SW --help
$SW --version
$SW --bogus
$SW --json --bogus '*.avi'
$SW --csv --json '*.avi'
$SW --csv '*.avi'
$SW --lock-wait=x '*.avi'
$SW --lock-wait '*.avi'
$SW --dry-run=1 '*.avi'
$SW --report '*.avi' TAKE=1
$SW --undo=u.log extra
$SW --undo=u.log --report
$SW --undo=u.log --tags-from=tags.csv
$SW --tags-from=tags.csv --report '*.avi'
$SW --csv-charset=latin1 '*.avi'
$SW --csv-charset=bogus --tags-from=latin.csv '*.avi'
$SW '*.avi'
$SW '*.avi' -r
$SW --recursive --summary '*.avi'
$SW cur.avi
$SW old.avi
$SW nojunk.avi TAKE=3
$SW v9.avi TAKE=3
$SW --strict nojunk.avi TAKE=3
$SW --strict --summary '*.avi' TAKE=3
$SW --strict --summary 'nothing*.avi'
$SW --strict cur.avi WBAL=nonsense "LOGC=a comment"
$SW cur.avi TAKE=7 "LOGC=hello there" REEL=A001 DATE=2007/01/02 TIME=15:24:05
$SW cur.avi WBAL=1.5,1,1.2 MTRX=1,0,0,0,1,0,0,0,1
$SW cur.avi BOGUS=1 TAKE=
$SW '*.avi' -l
$SW half.avi -o; $SW half.avi -n; echo "rc $?"; $SW half.avi -o
$SW meta.avi -l
$SW --dry-run '*.avi' TAKE=4 LOGC=dry
$SW --dry-run --summary --strict -r '*.avi' TAKE=4
$SW --dry-run --json '*.avi' TAKE=4
$SW --report '*.avi'
$SW --report -r '*.avi'
$SW --report --json -r '*.avi'
$SW --report --csv -r '*.avi'
$SW --report --csv 'caf*.avi'
$SW --report --summary --strict 'nothing*'
$SW --json '*.avi' TAKE=5
$SW --json --summary --strict -r '*.avi' TAKE=5 WBAL=bad
$SW --json cur.avi
$SW --tags-from=tags.csv -r '*.avi'
$SW --tags-from=tags.csv --dry-run --json -r '*.avi'
$SW --tags-from=bad.csv '*.avi'
$SW --tags-from=latin.csv '*.avi'
$SW --tags-from=latin.csv --csv-charset=windows-1252 '*.avi'
$SW --tags-from=unmatched.csv --strict --summary '*.avi'
$SW --tags-from=missing.csv '*.avi'
$SW --tags-from=tags.csv --json '*.avi' TAKE=9
$SW --report --csv '*.avi' > export.csv; echo "rc $?"; $SW --tags-from=export.csv --summary '*.avi'
$SW --undo-log=u.log -r '*.avi' TAKE=7; echo "rc $?"; $SW --undo=u.log --dry-run; echo "rc $?"; $SW --undo=u.log; echo "rc $?"; $SW --undo=u.log --json --summary
$SW --undo-log=u.log --json '*.avi' TAKE=8; echo "rc $?"; $SW --undo=u.log --json
$SW --undo-log=u.log --dry-run '*.avi' TAKE=8; echo "rc $?"; ls
$SW --undo-log=u.log cur.avi TAKE=1; echo "rc $?"; $SW cur.avi TAKE=2; $SW --undo=u.log --strict --summary
$SW --undo=nolog.log
$SW --undo=tags.csv --summary
chmod 000 cur.avi; $SW '*.avi' TAKE=1; echo "rc $?"; $SW --report --json '*.avi'; chmod 644 cur.avi
flock -x old.avi sleep 5 & sleep 0.3; $SW --lock-wait=0.2 --summary --strict '*.avi' TAKE=1; echo "rc $?"; $SW --report --lock-wait=0 --json '*.avi'; kill $!
set -m; flock -x old.avi sleep 5 & sleep 0.3; $SW --lock-wait=4 '*.avi' TAKE=1 & t=$!; sleep 1; kill -INT $t; wait $t; echo "rc $?"; kill %1
set -m; flock -x old.avi sleep 5 & sleep 0.3; $SW --lock-wait=4 --json --summary --strict '*.avi' TAKE=1 & t=$!; sleep 1; kill -INT $t; wait $t; echo "rc $?"; kill %1
set -m; $SW --undo-log=u.log '*.avi' TAKE=3 > /dev/null; flock -x old.avi sleep 5 & sleep 0.3; $SW --undo=u.log --lock-wait=4 --summary & t=$!; sleep 1; kill -INT $t; wait $t; echo "rc $?"; kill %1
EOF
}

# An undo log's records with the run ids, the link's checksum and each
# record's own checksum zeroed (doc/undo-log.md gives the offsets).
undo_log_bytes='
import sys
log = bytearray(open(sys.argv[1], "rb").read())
at = 0
while at + 12 <= len(log) and log[at:at + 8] == b"SWUNDO\r\n":
    length = int.from_bytes(log[at + 8:at + 12], "little")
    for start, end in ((16, 24), (56, 64), (68, 72), (length - 4, length)):
        log[at + start:at + end] = bytes(end - start)
    at += max(length, 12)
sys.stdout.buffer.write(log)
'

differ=0
n=0
while IFS= read -r line; do
    n=$((n + 1))
    for side in old new; do
        tree=$base/tree
        rm -rf "$tree"
        make_tree "$tree"
        # Both at one path, in case a message names the program.
        mkdir -p "$base/bin"
        if [[ $side == old ]]; then cp "$old" "$base/bin/slatewright"; else cp "$new" "$base/bin/slatewright"; fi
        (cd "$tree" && SW=$base/bin/slatewright bash -c "$line" > "$base/$side.out" 2> "$base/$side.err"
         echo "exit $?" >> "$base/$side.out")
        # The tree after the run: every file's bytes and mode; an undo log's
        # with the run's start time, and what holds it, left out.
        (cd "$tree" && find . -type f ! -name u.log -print0 | sort -z | xargs -0 -r sha256sum
         find . -printf '%p %m\n' | sort
         [[ -f u.log ]] && python3 -c "$undo_log_bytes" u.log | sha256sum) > "$base/$side.tree"
    done
    for what in out err tree; do
        if ! cmp -s "$base/old.$what" "$base/new.$what"; then
            echo "DIFFERS ($what): $line"
            diff "$base/old.$what" "$base/new.$what" | head -20
            differ=1
        fi
    done
done < <(cases)
echo "$n command lines compared"
exit $differ
