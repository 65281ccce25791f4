# Sourced by the benchmarks that run over slow storage (tree_bench.sh,
# edit_bench.sh, slow_storage_check.sh): the profiles, and the mount of
# slow_fs that stands for them.
#
# STORAGE names the profile (default local):
#   local  the backing disk itself, no mount
#   fuse   the test bed without any latency: what the pass-through costs
#   share  0.5 ms per request, 8 ms more per flush: a facility share
#   usb    no latency per request, 15 ms per flush: a USB disk
# LATENCY_MS and FLUSH_MS set the two times instead of the profile's.
#
#   slow_storage_profile                 checks STORAGE, sets storage_latency
#                                        and storage_flush (ms)
#   slow_storage_mount BUILD_DIR BACKING mounts BACKING at $storage_mount, a
#                                        new directory in the temporary
#                                        directory (local: storage_mount is
#                                        BACKING)
#   slow_storage_unmount                 ends the mount (safe to call twice,
#                                        or with none)
#   slow_storage_counts                  prints the requests served since
#                                        the last call ("NAME COUNT" lines)
# A script that mounts calls slow_storage_unmount from its EXIT trap
# before it removes anything, and slow_storage_traps turns SIGINT and
# SIGTERM into an exit, so that the trap runs then too.

storage_pid=
storage_home=
storage_mount=

slow_storage_profile() {
    STORAGE=${STORAGE:-local}
    case $STORAGE in
    local) storage_latency=0 storage_flush=0 ;;
    fuse) storage_latency=0 storage_flush=0 ;;
    share) storage_latency=0.5 storage_flush=8 ;;
    usb) storage_latency=0 storage_flush=15 ;;
    *)
        echo "STORAGE is local, fuse, share or usb, not $STORAGE" >&2
        return 1
        ;;
    esac
    storage_latency=${LATENCY_MS:-$storage_latency}
    storage_flush=${FLUSH_MS:-$storage_flush}
}

# What the profile is, for a table's heading.
slow_storage_describe() {
    if [[ $STORAGE == local ]]; then
        echo "the local disk"
    else
        echo "slow_fs ($STORAGE: $storage_latency ms per request, $storage_flush ms more per flush)"
    fi
}

slow_storage_traps() {
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

slow_storage_mount() {  # BUILD_DIR BACKING
    local build=$1 backing=$2 i
    if [[ $STORAGE == local ]]; then
        storage_mount=$backing
        return 0
    fi
    if [[ ! -x $build/slow_fs ]]; then
        echo "missing $build/slow_fs: build it with libfuse3-dev installed (-DSLATEWRIGHT_SLOW_STORAGE=ON)" >&2
        return 1
    fi
    storage_home=$(mktemp -d "${TMPDIR:-/tmp}/slow_storage.XXXXXX")
    storage_mount=$storage_home/mnt
    mkdir "$storage_mount"
    "$build/slow_fs" --latency="$storage_latency" --flush-latency="$storage_flush" \
        --counts="$storage_home/counts" "$backing" "$storage_mount" 2> "$storage_home/log" &
    storage_pid=$!
    for ((i = 0; i < 500; ++i)); do
        slow_storage_mounted && return 0
        if ! kill -0 "$storage_pid" 2> /dev/null; then
            break
        fi
        sleep 0.02
    done
    echo "slow_fs did not mount $backing:" >&2
    cat "$storage_home/log" >&2
    slow_storage_unmount
    return 1
}

# From the kernel's table: a mount whose program has died fails even stat.
slow_storage_mounted() {
    awk -v m="$storage_mount" '$2 == m { found = 1 } END { exit !found }' /proc/self/mounts
}

slow_storage_unmount() {
    local i
    [[ -n $storage_home ]] || return 0
    case $PWD/ in "$storage_mount"/*) cd / ;; esac
    if [[ -n $storage_pid ]]; then
        kill -TERM "$storage_pid" 2> /dev/null || true
        for ((i = 0; i < 500; ++i)); do
            kill -0 "$storage_pid" 2> /dev/null || break
            sleep 0.02
        done
        kill -KILL "$storage_pid" 2> /dev/null || true
        wait "$storage_pid" 2> /dev/null || true
        storage_pid=
    fi
    # Gone with the program, unless something still held it open or the
    # program died (then the mount point answers no call, stat included).
    if slow_storage_mounted; then
        fusermount3 -u -z "$storage_mount" 2> /dev/null || umount -l "$storage_mount" || true
    fi
    # Never rm -r here: while mounted, the mount point shows the backing files.
    rm -f "$storage_home/counts" "$storage_home/counts.part" "$storage_home/log"
    rmdir "$storage_mount" "$storage_home" 2> /dev/null || echo "left $storage_home in place" >&2
    storage_home=
    storage_mount=
}

slow_storage_counts() {
    local i
    [[ -n $storage_pid ]] || return 0
    rm -f "$storage_home/counts"
    kill -USR2 "$storage_pid"
    for ((i = 0; i < 500; ++i)); do
        if [[ -f $storage_home/counts ]]; then
            cat "$storage_home/counts"
            return 0
        fi
        sleep 0.01
    done
    echo "slow_fs wrote no counts" >&2
    return 1
}
