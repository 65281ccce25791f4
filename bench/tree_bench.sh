#!/usr/bin/env bash
# Times `slatewright '*.avi' -r` over two trees of whole files, warm and cold,
# against three floors timed in the same rounds over the same files:
#   - first MiB: read_floor aligned -r, which opens each file, reads up to
#     its first MiB into one page-aligned buffer and closes it;
#   - needed bytes: read_floor needed, which reads of each file only the
#     bytes that a pass has to see (the manifest of make_bench_tree gives
#     them; its Needed says how they are counted), with the system's
#     read-ahead turned off so that no more comes from the drive; and
#     read_floor needed-ahead, the same bytes asked for with the system
#     reading ahead as it will;
#   - cat of every file to /dev/null.
# The trees, in 20 card directories:
#   - realistic: CLIPS clips of 2 to 6 MiB; 35 % current clips of this codec
#     with the first frame near 64 KiB, 35 % such clips copied by ffmpeg
#     (first frame near 8 KiB), 30 % AVIs of other codecs made by ffmpeg;
#   - worst case: WORST files of 1 to 3 MiB with no stream list, half random
#     bytes, half zeros, where every byte of the first MiB is needed.
# The tool changes none of these files (current records, sizes that need no
# fix, no tags), which is checked before and after the timing, so every run
# only reads. Cold runs drop the tree's cached pages first (drop_pages);
# how much stays cached after a drop is printed. Peak resident memory of one
# run over each tree comes last.
#
#   bash bench/tree_bench.sh [BUILD_DIR]          (default: build)
#
# BUILD_DIR must hold slatewright, read_floor, make_bench_tree and
# drop_pages. SLATEWRIGHT=/path/to/slatewright times another build of the
# tool; BASELINE=/path/to/slatewright times a second build in the same
# rounds (an older one, for before and after under the same load), with
# rows of its own. The trees (about 6 GB with the defaults) are made once in TREE_DIR
# (default ${TMPDIR:-/tmp}/slatewright-tree-bench) and reused by later runs
# while the recipe is the same; FRESH=1 makes them again. ROUNDS rounds each
# time every command WARM_RUNS times warm, then COLD_RUNS times cold; the
# table gives medians over all rounds. Few runs per round and many rounds
# keep the commands interleaved, so that a busy stretch of a shared machine
# does not fall on one of them. With the defaults a run takes about six
# minutes on the development machine while other builds run on it (the
# medians add up to about three on an idle one), plus half a minute the
# first time for the trees. TREES=worst (or TREES=realistic) times one tree
# alone; the other's columns then show "–". Needs hyperfine, jq, ffmpeg and GNU time
# (Debian: apt-get install hyperfine jq ffmpeg time).
#
# STORAGE=share (or usb, fuse; see slow_storage.sh) runs every command over
# the slow-storage test bed, mounted over TREE_DIR for the timing (slow_fs
# must be in BUILD_DIR), with fewer runs (ROUNDS=1 WARM_RUNS=2 unless set);
# STORAGE=local (the default) over the drive itself.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
tool=${SLATEWRIGHT:-$build/slatewright}
floor=$build/read_floor
maker=$build/make_bench_tree
drop=$build/drop_pages
scratch=${TREE_DIR:-${TMPDIR:-/tmp}/slatewright-tree-bench}
clips=${CLIPS:-1000}
worst=${WORST:-1000}
source "$source_dir/bench/slow_storage.sh"
slow_storage_profile
# Over slow storage every run takes seconds: fewer of them.
if [[ $STORAGE == local ]]; then
    rounds=${ROUNDS:-8} warm_runs=${WARM_RUNS:-3}
else
    rounds=${ROUNDS:-1} warm_runs=${WARM_RUNS:-2}
fi
cold_runs=${COLD_RUNS:-1}
read -r -a trees <<< "${TREES:-realistic worst}"
for tree in "${trees[@]}"; do
    if [[ $tree != realistic && $tree != worst ]]; then
        echo "TREES names realistic and worst, not $tree" >&2
        exit 1
    fi
done

for program in "$tool" "$floor" "$maker" "$drop"; do
    if [[ ! -x $program ]]; then
        echo "missing $program: build it first (cmake --build $build)" >&2
        exit 1
    fi
done
for needed in hyperfine jq ffmpeg /usr/bin/time; do
    if ! command -v "$needed" > /dev/null; then
        echo "missing $needed (apt-get install hyperfine jq ffmpeg time)" >&2
        exit 1
    fi
done
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
baseline=${BASELINE:-}
if [[ -n $baseline ]]; then
    if [[ ! -x $baseline ]]; then
        echo "missing $baseline" >&2
        exit 1
    fi
    baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
fi

# ---- the trees, made once ------------------------------------------------

# Other codecs: a handful of distinct files, copied over the tree. Two carry
# sound, one with the sound stream listed first. Each line: name, then
# ffmpeg's arguments.
others=(
    "mjpeg -f lavfi -i testsrc2=size=1280x720:rate=25:duration=3 -c:v mjpeg -q:v 3"
    "ffv1 -f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -c:v ffv1"
    "mpeg4 -f lavfi -i testsrc2=size=1280x720:rate=25:duration=4 -c:v mpeg4 -q:v 2"
    "h264_pcm -f lavfi -i testsrc2=size=1280x720:rate=25:duration=4 -f lavfi -i sine=duration=4 -map 0:v -map 1:a -c:v libx264 -crf 12 -c:a pcm_s16le"
    "sound_first -f lavfi -i testsrc2=size=960x540:rate=25:duration=3 -f lavfi -i sine=duration=3 -map 1:a -map 0:v -c:v mjpeg -q:v 2 -c:a pcm_s16le"
    "huffyuv -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v huffyuv"
)
source "$source_dir/bench/bench_clips.sh"
recipe=$(
    printf '%s\n' "clips=$clips worst=$worst" "${others[@]}" "${remux_reserves[@]}"
    cat "$source_dir/bench/make_bench_tree.cpp" "$source_dir/tools/avi_builder.cpp"
    ffmpeg -version | head -n 1
)
recipe_sum=$(md5sum <<< "$recipe" | cut -d' ' -f1)

make_trees() {
    echo "making the trees in $scratch ..."
    rm -rf "$scratch/realistic" "$scratch/worst" "$scratch/sources" "$scratch"/*.manifest "$scratch/recipe"
    mkdir -p "$scratch/sources"
    local src=$scratch/sources line name
    make_remuxed_seeds "$maker" "$src"
    for line in "${others[@]}"; do
        name=${line%% *}
        # shellcheck disable=SC2086
        ffmpeg -nostdin -v error -y ${line#* } "$src/other_$name.avi"
    done
    "$maker" tree "$scratch/realistic" "$scratch/realistic.manifest" "$clips" \
        --remuxed "$src"/remuxed_*.avi --other "$src"/other_*.avi
    "$maker" worst "$scratch/worst" "$scratch/worst.manifest" "$worst"
    echo "$recipe_sum" > "$scratch/recipe"
}
mkdir -p "$scratch"
if [[ ${FRESH:-0} == 1 || ! -f $scratch/recipe || $(cat "$scratch/recipe") != "$recipe_sum" ]]; then
    make_trees
fi

work=$(mktemp -d)
trap 'slow_storage_unmount; rm -rf "$work"' EXIT
slow_storage_traps
# The trees as the runs see them: the drive itself, or the test bed's mount
# of it. Pages are dropped, and the manifests read, on the drive.
slow_storage_mount "$build" "$scratch"
root=$storage_mount

# Quiet unless hyperfine fails; then its own words say why.
timed() {
    if ! hyperfine --style basic "$@" > /dev/null 2> "$work/hyperfine.err"; then
        cat "$work/hyperfine.err" >&2
        exit 1
    fi
}

# The tool must only read: one run prints nothing but the names it opens
# and writes no file (an unchanged file is never written, so no file of the
# tree may be newer than the run's start).
check_untouched() {  # TREE TOOL
    local tree=$root/$1 tool=$2 expected
    expected=$(wc -l < "$scratch/$1.manifest")
    touch "$work/start"
    sleep 0.01
    (cd "$tree" && "$tool" '*.avi' -r) > "$work/out"
    if grep -v -e '^$' -e '^opened: ' "$work/out" | head -n 5 | grep -q .; then
        echo "the tool has more to say about the $1 tree than the names it opens:" >&2
        grep -v -e '^$' -e '^opened: ' "$work/out" | head -n 5 >&2
        exit 1
    fi
    if [[ $(grep -c '^opened: ' "$work/out") != "$expected" ]]; then
        echo "the tool opened $(grep -c '^opened: ' "$work/out") files of the $1 tree, not $expected" >&2
        exit 1
    fi
    if [[ -n $(find "$tree" -type f -newer "$work/start" | head -n 1) ]]; then
        echo "the tool wrote a file of the $1 tree" >&2
        exit 1
    fi
}

names=(tool first_mib needed needed_ahead cat)
[[ -n $baseline ]] && names+=(baseline)
commands_for() {  # TREE: fills `commands`
    commands=("$tool '*.avi' -r" "$floor aligned -r" "$floor needed '$scratch/$1.manifest'"
              "$floor needed-ahead '$scratch/$1.manifest'" "cat */*/*.avi > /dev/null")
    [[ -n $baseline ]] && commands+=("$baseline '*.avi' -r")
    return 0
}

# Each round times every command in turn, warm then cold, so that a slow
# stretch of the machine is shared out rather than falling on one command;
# the order turns by one each round, so that no command always comes first
# after the other tree's runs.
for tree in "${trees[@]}"; do
    check_untouched "$tree" "$tool"
    [[ -z $baseline ]] || check_untouched "$tree" "$baseline"
done
load_before=$(cut -d' ' -f1 /proc/loadavg)
start=$SECONDS
for ((r = 0; r < rounds; ++r)); do
    for tree in "${trees[@]}"; do
        commands_for "$tree"
        args=()
        for ((k = 0; k < ${#names[@]}; ++k)); do
            i=$(((k + r) % ${#names[@]}))
            args+=(-n "${names[$i]}" "${commands[$i]}")
        done
        (cd "$root/$tree" && timed --warmup 1 --runs "$warm_runs" --export-json "$work/${tree}_warm_$r.json" "${args[@]}")
        (cd "$root/$tree" && timed --warmup 0 --runs "$cold_runs" --prepare "'$drop' '$scratch/$tree'" \
            --export-json "$work/${tree}_cold_$r.json" "${args[@]}")
    done
done
timing=$((SECONDS - start))
load_after=$(cut -d' ' -f1 /proc/loadavg)
for tree in "${trees[@]}"; do
    check_untouched "$tree" "$tool"
    [[ -z $baseline ]] || check_untouched "$tree" "$baseline"
done

median() {  # TREE TEMPERATURE NAME: median seconds over every round's runs
    jq -s --arg n "$3" '[.[].results[] | select(.command == $n) | .times[]] | sort |
        if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end' \
        "$work/$1_$2"_*.json
}
declare -A t
for tree in "${trees[@]}"; do
    for temperature in warm cold; do
        for name in "${names[@]}"; do
            t[$tree.$temperature.$name]=$(median "$tree" "$temperature" "$name")
        done
    done
done

ms() { awk -v t="$1" 'BEGIN { printf "%.1f ms", t * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f×", a / b }'; }
row() {  # LABEL FORMAT NAME [DIVISOR]: one table row over the four columns
    local label=$1 format=$2 a=$3 b=${4:-} cells="" tree temperature
    for tree in realistic worst; do
        for temperature in warm cold; do
            if [[ -z ${t[$tree.$temperature.$a]:-} ]]; then
                cells+=" – |"
            elif [[ $format == ms ]]; then
                cells+=" $(ms "${t[$tree.$temperature.$a]}") |"
            else
                cells+=" $(ratio "${t[$tree.$temperature.$a]}" "${t[$tree.$temperature.$b]}") |"
            fi
        done
    done
    echo "| $label |$cells"
}
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
describe() {  # TREE: files, bytes, and the bytes each floor reads
    awk '{ n++; need += $1; size += $2; head += ($2 < 1048576 ? $2 : 1048576); kind[$3]++ }
         END { printf "%d files (", n; sep = ""
               for (k in kind) { printf "%s%d %s", sep, kind[k], k; sep = ", " }
               printf "), %.1f MiB; first MiB of each: %.1f MiB; needed bytes: %.2f MiB (%.1f %%)\n",
                      size / 1048576, head / 1048576, need / 1048576, 100 * need / head }' "$scratch/$1.manifest"
}
peak() {  # TREE: the tool's peak resident set size in KiB over the tree
    (cd "$root/$1" && /usr/bin/time -f %M "$tool" '*.avi' -r 2>&1 > /dev/null | tail -n 1)
}
after_drop() {  # TREE: what stays cached right after a drop
    "$drop" "$scratch/$1" && "$drop" --resident "$scratch/$1"
}

echo
echo "slatewright '*.avi' -r over two trees on $(slow_storage_describe); median of $((rounds * warm_runs)) warm and $((rounds * cold_runs)) cold runs each:"
[[ " ${trees[*]} " != *" realistic "* ]] || echo "  realistic: $(describe realistic)"
[[ " ${trees[*]} " != *" worst "* ]] || echo "  worst case: $(describe worst)"
[[ -z $baseline ]] || echo "  baseline: $baseline"
echo
echo "| measure | realistic, warm | realistic, cold | worst case, warm | worst case, cold |"
echo "|---|---|---|---|---|"
row "slatewright" ms tool
row "first MiB of each file" ms first_mib
row "needed bytes of each file" ms needed
row "the same, the system reading ahead" ms needed_ahead
row "cat of each file" ms cat
row "tool / first-MiB floor" ratio tool first_mib
row "tool / needed-bytes floor" ratio tool needed
row "tool / needed bytes read ahead" ratio tool needed_ahead
row "tool / cat" ratio tool cat
if [[ -n $baseline ]]; then
    row "baseline" ms baseline
    row "baseline / first-MiB floor" ratio baseline first_mib
    row "baseline / needed-bytes floor" ratio baseline needed
    row "tool / baseline" ratio tool baseline
fi
echo
for tree in "${trees[@]}"; do
    echo "$tree: peak resident memory of one run $(peak "$tree") KiB; cached right after a drop: $(after_drop "$tree")"
done
# Other work on the machine shows in the floors as much as in the tool; the
# load says how far to trust one run.
echo "timing took ${timing} s; load average (1 min) $load_before before, $load_after after"
