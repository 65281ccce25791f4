#!/usr/bin/env bash
# Times the tool over a batch of 1,000 file heads of exactly 1 MiB against
# two floors over the same files, with a warm cache:
#   - read_floor: opens each file, reads its first MiB into one reused
#     buffer and closes it, as the tool does, and scans nothing (both a
#     page-aligned and a malloc'd buffer; the faster one is the floor);
#   - cat *.avi > /dev/null.
# The report runs (--report --json, --report --csv; their output goes to
# /dev/null as hyperfine sends it) are timed over the same batch.
# The batch mixes current clips of the codec, clips of another codec, random
# content and zeros, none of which the tool changes, so every run does the
# same work. A second, small timing covers a batch that upgrades (fresh
# copies are made before each run, outside the timing), with and without
# an undo log, and peak resident memory is measured for 100 and for 1,000
# files. With structure_bench in BUILD_DIR, the structure check's cost per
# written clip is given too.
#
#   bash bench/batch_bench.sh [BUILD_DIR]          (default: build)
#
# BUILD_DIR must hold slatewright, read_floor and scan_bench (the heads are
# written by scan_bench). SLATEWRIGHT=/path/to/slatewright times another
# build of the tool over the same files. WORK=DIR puts the files there
# instead of a temporary directory (on the drive to be measured: a flush
# costs nothing on tmpfs). ROUNDS and RUNS set how often the commands are
# timed: ROUNDS hyperfine runs, each timing every command RUNS times, one
# command after the other; medians are taken over all runs.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
tool=${SLATEWRIGHT:-$build/slatewright}
floor=$build/read_floor
bench=$build/scan_bench
rounds=${ROUNDS:-5}
runs=${RUNS:-10}

for program in "$tool" "$floor" "$bench"; do
    if [[ ! -x $program ]]; then
        echo "missing $program: build it first (cmake --build $build)" >&2
        exit 1
    fi
done
for needed in hyperfine jq /usr/bin/time; do
    if ! command -v "$needed" > /dev/null; then
        echo "missing $needed (apt-get install hyperfine jq time)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/batch_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --write-heads "$work"

# Quiet unless hyperfine fails; then its own words say why.
timed() {
    if ! hyperfine --style basic "$@" > /dev/null 2> "$work/hyperfine.err"; then
        cat "$work/hyperfine.err" >&2
        exit 1
    fi
}

mib=1048576
# Distinct random files; the clips and the zeros are copies.
make_batch() {  # DIR COUNT: COUNT files, a quarter of each kind
    local dir=$1 quarter=$(($2 / 4)) i
    mkdir -p "$dir"
    for ((i = 0; i < quarter; ++i)); do
        cp "$work/codec_clip.avi" "$dir/current_$i.avi"
        cp "$work/other_codec.avi" "$dir/other_$i.avi"
        cp "$work/zeros.avi" "$dir/zeros_$i.avi"
        head -c $mib /dev/urandom > "$dir/random_$i.avi"
    done
}
make_batch "$work/batch" 1000
make_batch "$work/small" 100
mkdir -p "$work/old" "$work/upgrade"
for ((i = 0; i < 100; ++i)); do cp "$work/old_codec_clip.avi" "$work/old/old_$i.avi"; done

if [[ $(find "$work/batch" -name '*.avi' -size -${mib}c -o -name '*.avi' -size +${mib}c | wc -l) != 0 ]]; then
    echo "a batch file is not exactly 1 MiB" >&2
    exit 1
fi

cd "$work/batch"
before=$(cat -- *.avi | md5sum)
"$tool" '*.avi' > /dev/null
if [[ $(cat -- *.avi | md5sum) != "$before" ]]; then
    echo "the tool changed a file of the timed batch" >&2
    exit 1
fi

# Each round times every command in turn, so that a slow stretch of the
# machine is shared out rather than falling on one command.
names=(tool report_json report_csv floor_aligned floor_malloc cat)
commands=("$tool '*.avi'" "$tool '*.avi' --report --json" "$tool '*.avi' --report --csv" "$floor aligned"
          "$floor malloc" "cat -- *.avi > /dev/null")
for ((r = 0; r < rounds; ++r)); do
    args=()
    for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
    timed --warmup 2 --runs "$runs" --export-json "$work/round_$r.json" "${args[@]}"
done

median() {  # NAME: median seconds over every round's runs
    jq -s --arg n "$1" '[.[].results[] | select(.command == $n) | .times[]] | sort |
        if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end' \
        "$work"/round_*.json
}
t_tool=$(median tool)
t_json=$(median report_json)
t_csv=$(median report_csv)
t_aligned=$(median floor_aligned)
t_malloc=$(median floor_malloc)
t_cat=$(median cat)
t_floor=$(awk -v a="$t_aligned" -v b="$t_malloc" 'BEGIN { print (a < b ? a : b) }')

ms() { awk -v t="$1" 'BEGIN { printf "%8.2f ms", t * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "1,000 heads of 1 MiB, warm cache, median of $((rounds * runs)) runs each:"
echo "  slatewright '*.avi'       $(ms "$t_tool")"
echo "  ... --report --json       $(ms "$t_json")"
echo "  ... --report --csv        $(ms "$t_csv")"
echo "  read floor, page-aligned  $(ms "$t_aligned")"
echo "  read floor, malloc        $(ms "$t_malloc")"
echo "  cat *.avi > /dev/null     $(ms "$t_cat")"
echo "  tool / read floor         $(ratio "$t_tool" "$t_floor")"
echo "  report --json / floor     $(ratio "$t_json" "$t_floor")"
echo "  report --csv / floor      $(ratio "$t_csv" "$t_floor")"
echo "  tool / cat                $(ratio "$t_tool" "$t_cat")"

# The upgrading batch: 100 version-5 clips, fresh copies (and no undo log)
# before every run; once as is, once keeping an undo log. The copies are
# synced so that the tool's flush carries its own edits only and not the
# copies' data, as for clips that were on the disk before the run.
cd "$work/upgrade"
timed --warmup 1 --runs "$((runs * 2))" --export-json "$work/upgrade.json" \
    --prepare "rm -f '$work'/upgrade/*.avi '$work/undo.log'; cp '$work'/old/*.avi '$work/upgrade/'; sync '$work'/upgrade/*.avi" \
    -n upgrade "$tool '*.avi'" -n upgrade_undo_log "$tool '*.avi' --undo-log='$work/undo.log'" \
    -n floor_aligned "$floor aligned"
t_up=$(jq '.results[] | select(.command == "upgrade") | .median' "$work/upgrade.json")
t_uplog=$(jq '.results[] | select(.command == "upgrade_undo_log") | .median' "$work/upgrade.json")
t_upfloor=$(jq '.results[] | select(.command == "floor_aligned") | .median' "$work/upgrade.json")
echo "100 clips that upgrade (each written back), median of $((runs * 2)) runs:"
echo "  slatewright '*.avi'       $(ms "$t_up")"
echo "  ... with --undo-log       $(ms "$t_uplog")"
echo "  read floor, page-aligned  $(ms "$t_upfloor")"
echo "  tool / read floor         $(ratio "$t_up" "$t_upfloor")"
echo "  with undo log / without   $(ratio "$t_uplog" "$t_up")"
rm -f -- *.avi "$work/undo.log"
cp "$work"/old/*.avi .
upgraded=$("$tool" '*.avi' --undo-log="$work/undo.log" | grep -c '^Upgraded$' || true)
echo "  clips upgraded by one run $upgraded of 100"
echo "  undo log of that run      $(stat -c %s "$work/undo.log") bytes, $(($(stat -c %s "$work/undo.log") / 100)) per clip"

# What the structure check adds to each clip that is written: too little to
# show beside the write and flush above, so timed on its own.
if [[ -x $build/structure_bench ]]; then
    echo "structure check per written clip (structure_bench, median CPU time):"
    "$build/structure_bench" --benchmark_filter='^Check/' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2> /dev/null |
        jq -r '.benchmarks[] | select(.aggregate_name == "median") |
            "  " + ((.run_name | sub("Check/head_"; "head of ")) + " " * 26)[0:26] +
            "\(.cpu_time / 10 | round / 100) us"'
fi

peak() {  # DIR: the tool's peak resident set size in KiB over DIR
    (cd "$1" && /usr/bin/time -f %M "$tool" '*.avi' 2>&1 > /dev/null | tail -n 1)
}
echo "peak resident memory of one run:"
echo "  100 files                 $(peak "$work/small") KiB"
echo "  1,000 files               $(peak "$work/batch") KiB"
