#!/usr/bin/env bash
# Times a batch edit: `slatewright '*.avi' -r TAGS` over CLIPS clips of this
# codec that each take the edit, one clip at a time as the tool works, with
# and without --undo-log (the log beside the clips, on the same storage),
# against the exact floor timed in the same rounds over the same clips:
# edit_floor apply, which knows each clip's needed bytes and the tool's
# writes in advance and makes only the calls they take (open, no
# read-ahead, one read, the writes, the flush, close; see edit_floor.cpp).
# Before every timed run the clips are put back as they were (on the
# backing drive, synced) and the log removed, so every run makes every
# edit. Over the test bed the requests per clip are counted; then system
# calls per clip, for each command once (strace -c -f).
#
#   bash bench/edit_bench.sh [BUILD_DIR]          (default: build)
#
# STORAGE (slow_storage.sh) says where the clips are: local (the drive of
# TREE_DIR), fuse, share (0.5 ms per request, 8 ms more per flush) or usb
# (15 ms per flush): the slow-storage test bed mounted over them.
# The batch: CLIPS (default 2000) in 20 card directories, half made like a
# camera's (first frame near 64 KiB), half copied by ffmpeg (near 8 KiB);
# each file only as long as it should be, its first MiB written and the rest
# a hole. Made once in TREE_DIR (default ${TMPDIR:-/tmp}/slatewright-edit-bench,
# about 2 GB with the defaults) and kept while the recipe is the same; FRESH=1
# makes it again. TAGS (default "TAKE=3 REEL=B001") are the edit. ROUNDS
# rounds each time every command RUNS times (local: 5 and 3; over the test
# bed: 1 and 3, some 10 minutes for share); medians over all runs.
# COLD=1 drops the clips' cached pages before each run (drop_pages).
# JOBS=N also times the same edits with --jobs=N, with and without the log
# (N clips in hand at once; their output must be what one at a time prints,
# which is checked); JOBS=0 leaves them out (default 8).
# STRACE=0 skips the counts. SLATEWRIGHT=/path/to/slatewright times another
# build of the tool; BASELINE=/path/to/slatewright a second one beside it.
# Needs hyperfine, jq, ffmpeg and strace (Debian: apt-get install hyperfine
# jq ffmpeg strace); BUILD_DIR must hold slatewright, edit_floor,
# make_bench_tree and drop_pages, and slow_fs for the test bed.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
tool=${SLATEWRIGHT:-$build/slatewright}
floor=$build/edit_floor
maker=$build/make_bench_tree
drop=$build/drop_pages
scratch=${TREE_DIR:-${TMPDIR:-/tmp}/slatewright-edit-bench}
clips=${CLIPS:-2000}
read -r -a tags <<< "${TAGS:-TAKE=3 REEL=B001}"
source "$source_dir/bench/slow_storage.sh"
source "$source_dir/bench/bench_clips.sh"
slow_storage_profile
if [[ $STORAGE == local ]]; then
    rounds=${ROUNDS:-5} runs=${RUNS:-3}
else
    rounds=${ROUNDS:-1} runs=${RUNS:-3}
fi

for program in "$tool" "$floor" "$maker" "$drop"; do
    if [[ ! -x $program ]]; then
        echo "missing $program: build it first (cmake --build $build)" >&2
        exit 1
    fi
done
needed=(hyperfine jq ffmpeg)
[[ ${STRACE:-1} == 0 ]] || needed+=(strace)
for program in "${needed[@]}"; do
    if ! command -v "$program" > /dev/null; then
        echo "missing $program (apt-get install ${needed[*]})" >&2
        exit 1
    fi
done
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
baseline=${BASELINE:-}
if [[ -n $baseline ]]; then
    [[ -x $baseline ]] || { echo "missing $baseline" >&2; exit 1; }
    baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
fi

# ---- the batch, made once --------------------------------------------------

batch=$scratch/batch
manifest=$scratch/batch.manifest
plan=$scratch/plan
recipe=$(
    printf '%s\n' "clips=$clips" "${remux_reserves[@]}"
    cat "$source_dir/bench/make_bench_tree.cpp" "$source_dir/tools/avi_builder.cpp"
    ffmpeg -version | head -n 1
)
recipe_sum=$(md5sum <<< "$recipe" | cut -d' ' -f1)
mkdir -p "$scratch"
if [[ ${FRESH:-0} == 1 || ! -f $scratch/recipe || $(cat "$scratch/recipe") != "$recipe_sum" ]]; then
    echo "making the batch in $scratch ..."
    rm -rf "$batch" "$scratch/sources" "$manifest" "$plan" "$scratch/recipe"
    mkdir -p "$scratch/sources"
    make_remuxed_seeds "$maker" "$scratch/sources"
    "$maker" clips "$batch" "$manifest" "$clips" --remuxed "$scratch"/sources/remuxed_*.avi
    echo "$recipe_sum" > "$scratch/recipe"
fi

work=$(mktemp -d)
# The clips go back as they were however the script ends (the plan holds
# what they held), after the mount is gone.
cleanup() {
    slow_storage_unmount
    if [[ -f $plan ]]; then (cd "$batch" && "$floor" restore "$plan") || true; fi
    rm -f "$batch/undo.log"
    rm -rf "$work"
}
trap cleanup EXIT
slow_storage_traps

# A plan left by an earlier run puts the clips back first; then the edit
# the tool makes of each clip (on the drive) becomes the plan.
(
    cd "$batch"
    if [[ -f $plan ]]; then "$floor" restore "$plan"; fi
    rm -f undo.log
    "$floor" snapshot "$manifest" "$work/snapshot"
    "$tool" '*.avi' -r "${tags[@]}" > /dev/null
    "$floor" plan "$manifest" "$work/snapshot" "$plan.new" > "$work/plan.txt"
    mv "$plan.new" "$plan"
    "$floor" restore "$plan"
    "$floor" check "$plan" old
)
read -r _ _ changed _ < "$work/plan.txt"
if [[ $changed != "$clips" ]]; then
    echo "the tool changed $changed of the $clips clips with ${tags[*]}: $(cat "$work/plan.txt")" >&2
    exit 1
fi

slow_storage_mount "$build" "$batch"
root=$storage_mount
prepare="cd '$batch' && '$floor' restore '$plan' && rm -f undo.log"
[[ ${COLD:-0} != 1 ]] || prepare+=" && '$drop' '$batch'"

names=(tool undo_log floor)
commands=("$tool '*.avi' -r ${tags[*]}" "$tool '*.avi' -r ${tags[*]} --undo-log='$root/undo.log'" "$floor apply '$plan'")
jobs=${JOBS:-8}
if [[ $jobs != 0 ]]; then
    names+=(jobs jobs_undo_log)
    commands+=("$tool '*.avi' -r ${tags[*]} --jobs=$jobs" "$tool '*.avi' -r ${tags[*]} --undo-log='$root/undo.log' --jobs=$jobs")
fi
if [[ -n $baseline ]]; then
    names+=(baseline baseline_undo_log)
    commands+=("$baseline '*.avi' -r ${tags[*]}" "$baseline '*.avi' -r ${tags[*]} --undo-log='$root/undo.log'")
fi

# Every command makes the same edits over the mount: the tool says so for
# each clip, and the floor and the tool leave the same bytes. The test bed
# counts the requests of these runs (strace, below, would slow them).
declare -A calls requests
for i in "${!names[@]}"; do
    bash -c "$prepare"
    slow_storage_counts > /dev/null
    (cd "$root" && bash -c "${commands[$i]}") > "$work/out"
    cp "$work/out" "$work/out_${names[$i]}"
    if [[ $STORAGE != local ]]; then
        requests[${names[$i]}]=$(slow_storage_counts | awk '$1 != "forget" && $1 != "batch_forget"' | sort -k2,2nr |
            awk -v n="$clips" '{ all += $2; if ($2 >= n / 10) parts = parts (parts ? ", " : "") sprintf("%s %.1f", $1, $2 / n) }
                END { printf "%.1f (%s)", all / n, parts }')
    fi
    (cd "$batch" && "$floor" check "$plan" new) || { echo "${names[$i]} left other bytes" >&2; exit 1; }
    if [[ ${names[$i]} != floor && $(grep -c '^Added metadata$' "$work/out") != "$clips" ]]; then
        echo "${names[$i]} did not tag every clip: $(grep -v -e '^opened: ' -e '^Added metadata$' -e '^$' "$work/out" | head -n 3)" >&2
        exit 1
    fi
done
# Several clips at once print what one at a time prints, byte for byte.
if [[ $jobs != 0 ]]; then
    for pair in "tool jobs" "undo_log jobs_undo_log"; do
        read -r one many <<< "$pair"
        if ! cmp -s "$work/out_$one" "$work/out_$many"; then
            echo "--jobs=$jobs printed other output than one clip at a time ($many against $one):" >&2
            diff "$work/out_$one" "$work/out_$many" | head -n 5 >&2
            exit 1
        fi
    done
fi

timed() {
    if ! hyperfine --style basic "$@" > /dev/null 2> "$work/hyperfine.err"; then
        cat "$work/hyperfine.err" >&2
        exit 1
    fi
}
load_before=$(cut -d' ' -f1 /proc/loadavg)
start=$SECONDS
for ((r = 0; r < rounds; ++r)); do
    args=()
    for ((k = 0; k < ${#names[@]}; ++k)); do
        i=$(((k + r) % ${#names[@]}))
        args+=(-n "${names[$i]}" "${commands[$i]}")
    done
    (cd "$root" && timed --warmup 0 --runs "$runs" --prepare "$prepare" --export-json "$work/round_$r.json" "${args[@]}")
done
timing=$((SECONDS - start))
load_after=$(cut -d' ' -f1 /proc/loadavg)

median() {  # NAME: median seconds over every round's runs
    jq -s --arg n "$1" '[.[].results[] | select(.command == $n) | .times[]] | sort |
        if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end' \
        "$work"/round_*.json
}
declare -A t
for name in "${names[@]}"; do t[$name]=$(median "$name"); done

# System calls per clip of one run of each command (strace -c -f).
if [[ ${STRACE:-1} != 0 ]]; then
    for i in "${!names[@]}"; do
        bash -c "$prepare"
        (cd "$root" && strace -c -f -o "$work/strace_${names[$i]}" bash -c "exec ${commands[$i]}" > /dev/null)
        calls[${names[$i]}]=$(awk -v n="$clips" '$NF == "total" { printf "%.1f", $4 / n }' "$work/strace_${names[$i]}")
    done
fi

s() { awk -v t="$1" 'BEGIN { printf (t >= 10 ? "%.1f s" : "%.0f ms"), (t >= 10 ? t : t * 1000) }'; }
per_clip() { awk -v t="$1" -v n="$clips" 'BEGIN { printf "%.2f ms", t * 1000 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f×", a / b }'; }
label() {
    case $1 in
    tool) echo "slatewright, one clip at a time" ;;
    undo_log) echo "the same with --undo-log" ;;
    jobs) echo "slatewright --jobs=$jobs" ;;
    jobs_undo_log) echo "--jobs=$jobs with --undo-log" ;;
    floor) echo "exact floor" ;;
    baseline) echo "baseline" ;;
    baseline_undo_log) echo "baseline with --undo-log" ;;
    esac
}
echo
echo "slatewright '*.avi' -r ${tags[*]} over $clips clips on $(slow_storage_describe)$([[ ${COLD:-0} == 1 ]] && echo ", cold"); median of $((rounds * runs)) runs each:"
[[ -z $baseline ]] || echo "  baseline: $baseline"
echo
header="| measure | time | per clip | / floor | system calls per clip |"
rule="|---|---|---|---|---|"
if [[ $STORAGE != local ]]; then
    header+=" requests per clip |"
    rule+="---|"
fi
echo "$header"
echo "$rule"
for name in "${names[@]}"; do
    line="| $(label "$name") | $(s "${t[$name]}") | $(per_clip "${t[$name]}") | $(ratio "${t[$name]}" "${t[floor]}") | ${calls[$name]:-–} |"
    [[ $STORAGE == local ]] || line+=" ${requests[$name]:-–} |"
    echo "$line"
done
echo
echo "--undo-log / without: $(ratio "${t[undo_log]}" "${t[tool]}")"
if [[ $jobs != 0 ]]; then
    echo "one at a time / --jobs=$jobs: $(ratio "${t[tool]}" "${t[jobs]}"), with --undo-log $(ratio "${t[undo_log]}" "${t[jobs_undo_log]}")"
    echo "--jobs=$jobs: --undo-log / without $(ratio "${t[jobs_undo_log]}" "${t[jobs]}"); identical output to one at a time (checked)"
fi
[[ -z $baseline ]] || echo "tool / baseline: $(ratio "${t[tool]}" "${t[baseline]}"), with --undo-log $(ratio "${t[undo_log]}" "${t[baseline_undo_log]}")"
if [[ ${STRACE:-1} != 0 ]]; then
    echo
    echo "system calls of one run, per clip (strace -c -f; those made at least once per ten clips):"
    for name in "${names[@]}"; do
        printf '  %-10s' "$name"
        awk 'NR > 2 && $1 !~ /^-/ && $NF != "total"' "$work/strace_$name" | sort -k4,4nr |
            awk -v n="$clips" '$4 >= n / 10 { printf " %s %.1f", $NF, $4 / n } END { print "" }'
    done
fi
echo "timing took ${timing} s; load average (1 min) $load_before before, $load_after after"
