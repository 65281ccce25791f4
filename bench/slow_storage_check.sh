#!/usr/bin/env bash
# Checks that the slow-storage test bed (slow_fs, mounted by slow_storage.sh)
# is what the benchmarks take it for:
#
#   bash bench/slow_storage_check.sh locks [BUILD_DIR]
#       locks pass through: for every pair of lock kinds (open-file, record
#       and flock() locks, shared and exclusive), a lock taken by one
#       process and tried by another meets it through the mount as it does
#       on the backing disk, with either process on either side; the locks
#       of one process's two opens meet as on the disk; the lock is gone
#       with the process that held it; and the tool, over the mount, does
#       not edit a clip another program holds a lock of either kind on.
#       Run by the tests (ctest -L slow_storage), over STORAGE=fuse; exits
#       77 (skipped) where no FUSE mount can be made;
#   bash bench/slow_storage_check.sh latency [BUILD_DIR]
#       the round trip of each call a clip costs (stat, open and close,
#       fstat, read, write, fdatasync, lock), on the backing disk and over
#       the mount (STORAGE=share unless set), beside the requests each call
#       makes and what the set latencies add up to for them;
#   bash bench/slow_storage_check.sh two-runs [BUILD_DIR]
#       safe_write_stress.sh two-runs over the mount (STORAGE=share unless
#       set; CLIPS=200, ROUNDS=3 unless set): two runs of the tool at once
#       over the same clips, each clip of which must hold both runs' edits.
#
# BUILD_DIR (default build) must hold slow_fs and storage_probe, and for
# locks and two-runs slatewright and make_sample_clip (two-runs: clip_fields
# too). WORK=DIR puts the backing files there (default: the temporary
# directory).
set -euo pipefail

mode=${1:-}
build=$(cd "${2:-build}" && pwd)
source "$(dirname "$0")/slow_storage.sh"
probe=$build/storage_probe
case $mode in
locks) STORAGE=${STORAGE:-fuse} ;;
latency | two-runs) STORAGE=${STORAGE:-share} ;;
*)
    echo "usage: $0 locks|latency|two-runs [BUILD_DIR]" >&2
    exit 2
    ;;
esac
slow_storage_profile
if [[ $STORAGE == local ]]; then
    echo "the checks are of the mount: STORAGE=local has none" >&2
    exit 2
fi
for program in "$build/slow_fs" "$probe"; do
    [[ -x $program ]] || { echo "missing $program: build it first" >&2; exit 1; }
done

# Where the system gives no FUSE mount, the lock check says so and skips.
if [[ $mode == locks ]] && ! { [[ -r /dev/fuse && -w /dev/fuse ]] && { [[ $(id -u) == 0 ]] || command -v fusermount3 > /dev/null; }; }; then
    echo "no FUSE mount possible here (/dev/fuse, or fusermount3 for a user other than root): skipped"
    exit 77
fi

backing=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/slow_storage_check.XXXXXX")
cleanup() {
    slow_storage_unmount
    rm -rf "$backing"
}
trap cleanup EXIT
slow_storage_traps
# A system that refuses the mount itself (no right to mount here) skips the
# lock check too; any other failure to mount fails it.
if ! slow_storage_mount "$build" "$backing" 2> "$backing.mount"; then
    cat "$backing.mount" >&2
    refused=$(grep -c -i -e 'not permitted' -e 'permission denied' "$backing.mount" || true)
    rm -f "$backing.mount"
    [[ $mode == locks && $refused != 0 ]] && { echo "this system refuses FUSE mounts: skipped"; exit 77; }
    exit 1
fi
rm -f "$backing.mount"
mnt=$storage_mount

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

case $mode in
locks)
    for program in "$build/slatewright" "$build/make_sample_clip"; do
        [[ -x $program ]] || { echo "missing $program: build it first" >&2; exit 1; }
    done
    : > "$backing/locked"
    side() { [[ $1 == mount ]] && echo "$mnt/locked" || echo "$backing/locked"; }
    # KIND HOLDER_SIDE CONTENDER_KIND CONTENDER_SIDE: what the contender
    # finds while the holder holds its lock, and once the holder is gone.
    # A lock held through the mount goes when the file system hears of the
    # holder's close, which the kernel sends after the process ends: wait
    # until no kind of lock is left on the file before the next pair meets.
    settle() {
        local tries kind
        for kind in posix-write ofd-write flock-ex; do
            tries=0
            while [[ $("$probe" try "$kind" "$backing/locked" || true) == busy && $tries -lt 40 ]]; do
                sleep 0.05
                tries=$((tries + 1))
            done
        done
    }
    meet() {
        local word found after
        settle
        coproc HOLDER { exec "$probe" hold "$1" "$(side "$2")"; }
        read -r -u "${HOLDER[0]}" word || word=none
        if [[ $word != held ]]; then
            echo "the holder ($1 through $2) did not get its lock: $word" >&2
            kill "$HOLDER_PID" 2> /dev/null || true
            return 1
        fi
        found=$("$probe" try "$3" "$(side "$4")" || true)
        kill "$HOLDER_PID"
        wait "$HOLDER_PID" 2> /dev/null || true
        settle
        after=$("$probe" try "$3" "$(side "$4")" || true)
        echo "$found $after"
    }
    kinds=(ofd-write ofd-read posix-write posix-read flock-ex flock-sh)
    pairs=0
    for holder in "${kinds[@]}"; do
        for contender in "${kinds[@]}"; do
            expected=$(meet "$holder" backing "$contender" backing)
            if [[ $expected != "busy free" && $expected != "free free" ]]; then
                fail "on the backing disk, $holder then $contender: $expected"
                continue
            fi
            for sides in "mount mount" "backing mount" "mount backing"; do
                read -r holder_side contender_side <<< "$sides"
                got=$(meet "$holder" "$holder_side" "$contender" "$contender_side")
                [[ $got == "$expected" ]] ||
                    fail "$holder through $holder_side, then $contender through $contender_side:" \
                        "$got (on the disk: $expected)"
                pairs=$((pairs + 1))
            done
        done
    done
    echo "$pairs pairs of locks meet through the mount as on the disk"

    on_disk=$("$probe" owners "$backing/locked")
    over_mount=$("$probe" owners "$mnt/locked")
    if [[ $on_disk == "$over_mount" ]]; then
        echo "one process's two opens: as on the disk"
    else
        fail "one process's two opens meet otherwise through the mount"
        diff <(echo "$on_disk") <(echo "$over_mount") || true
    fi

    # The tool over the mount keeps off a clip that another program has
    # locked on the backing disk, with either kind of lock it takes.
    "$build/make_sample_clip" "$backing/clip.avi" > /dev/null
    before=$(md5sum < "$backing/clip.avi")
    for kind in ofd-write flock-ex; do
        coproc HOLDER { exec "$probe" hold "$kind" "$backing/clip.avi"; }
        read -r -u "${HOLDER[0]}" word || word=none
        out=$("$build/slatewright" "$mnt/clip.avi" TAKE=3 --lock-wait=1 || true)
        kill "$HOLDER_PID"
        wait "$HOLDER_PID" 2> /dev/null || true
        if [[ $word != held || $out != *"Could not lock"* || $(md5sum < "$backing/clip.avi") != "$before" ]]; then
            fail "the tool over the mount did not keep off a clip held with $kind: $out"
        fi
    done
    out=$("$build/slatewright" "$mnt/clip.avi" TAKE=3)
    [[ $out == *"Added metadata"* && $(md5sum < "$backing/clip.avi") != "$before" ]] ||
        fail "the tool over the mount did not edit the clip once it was free: $out"
    echo "the tool over the mount waits for both kinds of lock, and edits once they are gone"
    ;;

latency)
    head -c 1048576 /dev/urandom > "$backing/probe.bin"
    count=${COUNT:-100}
    calls=(stat open+close fstat read-4KiB write-512B fdatasync lock+unlock flock+unlock)
    echo "round trips over $(slow_storage_describe); median of $count calls (fdatasync: $((count / 10 > 0 ? count / 10 : 1)))"
    printf '%-13s %10s %12s %14s  %s\n' call "disk (ms)" "mount (ms)" "set (ms)" "requests per call"
    declare -A disk mount
    while read -r name ms; do disk[$name]=$ms; done < <("$probe" round-trips "$backing/probe.bin" "$count")
    slow_storage_counts > /dev/null
    while read -r name ms; do mount[$name]=$ms; done < <("$probe" round-trips "$mnt/probe.bin" "$count")
    # The requests of each call: a probe run that makes it 20 times less
    # one that makes it 10 times, over 10.
    for name in "${calls[@]}"; do
        slow_storage_counts > /dev/null
        "$probe" round-trips "$mnt/probe.bin" 10 "$name" > /dev/null
        single=$(slow_storage_counts)
        "$probe" round-trips "$mnt/probe.bin" 20 "$name" > /dev/null
        double=$(slow_storage_counts)
        read -r requests words < <(join -a 2 -e 0 -o 0,1.2,2.2 <(sort <<< "$single") <(sort <<< "$double") |
            awk '{ n = ($3 - $2) / 10; if (n <= 0) next
                   # A close does not wait for the release that follows it.
                   if ($1 == "release") { words = words (words ? ", " : "") n " release (not waited for)"; next }
                   total += n; words = words (words ? ", " : "") n " " $1 }
                 END { print total + 0, (words ? words : "none") }')
        set_ms=$(awk -v r="$requests" -v l="$storage_latency" -v f="$storage_flush" -v s="$name" \
            'BEGIN { printf "%.3f", r * l + (s == "fdatasync" ? f : 0) }')
        printf '%-13s %10s %12s %14s  %s\n' "$name" "${disk[$name]}" "${mount[$name]}" "$set_ms" "$words"
    done
    echo "(over the mount a call costs what its requests are set to, plus the pass-through's own time: about what it costs with STORAGE=fuse)"
    ;;

two-runs)
    out=$(WORK=$mnt CLIPS=${CLIPS:-200} ROUNDS=${ROUNDS:-3} bash "$(dirname "$0")/safe_write_stress.sh" two-runs "$build")
    echo "$out"
    [[ $(tail -n 1 <<< "$out") == *": 0 lost edits, 0 structurally broken, 0 refusals" ]] ||
        fail "two runs over the mount lost edits or broke clips"
    ;;
esac

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
