#!/usr/bin/env bash
# Measures how the tool's writes hold up, by hand (never run by the tests):
#
#   bash bench/safe_write_stress.sh bytes     [BUILD_DIR]
#       bytes written (and write calls made) per standard edit, by strace;
#   bash bench/safe_write_stress.sh two-runs  [BUILD_DIR]
#       two runs at once over the same clips, one with TAKE=1 "LOGC=first
#       run", the other with REEL=BBBB SCEN=7; counts the clips that lack
#       either run's edit, and those whose bytes are neither what both
#       runs leave one after the other nor one run's edit alone (CLIPS
#       clips, ROUNDS rounds; 3000 and 5);
#   bash bench/safe_write_stress.sh kill      [BUILD_DIR]
#       runs killed with SIGKILL at a random moment over clips whose edits
#       lie far apart (main header near the start, stream list 500 KB on);
#       counts the clips left with the main header doubled but the record
#       not upgraded, and those torn any other way (CLIPS clips, ROUNDS
#       rounds; 20 and 200);
#   bash bench/safe_write_stress.sh kill-undo [BUILD_DIR]
#       the same with --undo-log, each killed run followed by --undo over
#       its log; counts, besides the above, the clips that do not come
#       back byte for byte.
#   bash bench/safe_write_stress.sh undo-race [BUILD_DIR]
#       a run with --undo-log over old clips, then --undo over its log at
#       the same time as a run without a log (REEL=B001) over the same
#       clips; counts the clips the undo restored, those it left alone, and
#       those whose bytes are not what its verdict says (restored: the
#       second run's edit of the original; left alone: both runs' edits)
#       (CLIPS clips, ROUNDS rounds; 300 and 10).
# Both kill modes end with one run killed at its clip's second write (by
# strace, where it is installed), a moment random kills seldom hit.
#
# JOBS=N runs every batch of the tool with --jobs=N (two-runs, kill,
# kill-undo, undo-race), so that the same counts hold clips in hand side by
# side.
#
# BUILD_DIR (default build) must hold slatewright, make_sample_clip and
# clip_fields; SLATEWRIGHT=/path/to/slatewright measures another build of
# the tool. WORK=DIR puts the clips there instead of a temporary
# directory (on the drive to be measured, say).
set -euo pipefail

mode=${1:-}
build=$(cd "${2:-build}" && pwd)
tool=${SLATEWRIGHT:-$build/slatewright}
make=$build/make_sample_clip
fields=$build/clip_fields
for program in "$tool" "$make" "$fields"; do
    [[ -x $program ]] || { echo "missing $program: build it first" >&2; exit 1; }
done

jobs=()
if [[ -n ${JOBS:-} ]]; then jobs=(--jobs="$JOBS"); fi

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/sw_stress.XXXXXX")
trap 'rm -rf "$work"' EXIT

case $mode in
bytes)
    command -v strace > /dev/null || { echo "missing strace (apt-get install strace)" >&2; exit 1; }
    cd "$work"
    # NAME | clip maker's arguments | the tool's arguments after the name
    cases=(
        "tags on a current clip|--version 7 --record-size 896|TAKE=3 LOGC=Second_take REEL=A001"
        "upgrade of a version-5 clip|--version 5 --record-size 800|"
        "upgrade and tags|--version 5 --record-size 800|TAKE=3 REEL=A001"
        "frame size fix of a current clip|--version 7 --record-size 896 --half|"
        "upgrade and size fix, edits 500 KB apart|--version 5 --record-size 800 --half --gap 500000|"
    )
    printf '%-44s %8s %7s\n' "edit" "bytes" "writes"
    for entry in "${cases[@]}"; do
        IFS='|' read -r name makeArgs toolArgs <<< "$entry"
        # shellcheck disable=SC2086 # the arguments are split on purpose
        "$make" clip.avi $makeArgs > /dev/null
        # shellcheck disable=SC2086
        strace -f -e trace=pwrite64,write -o trace.txt "$tool" clip.avi $toolArgs > /dev/null
        # Only writes to the clip: descriptor 1 is the tool's output.
        read -r bytes calls < <(awk -F'= ' '/^[0-9]+ +pwrite64\(/ { n += $NF; c++ } END { print n + 0, c + 0 }' trace.txt)
        printf '%-44s %8d %7d\n' "$name" "$bytes" "$calls"
    done
    ;;
two-runs)
    clips=${CLIPS:-3000}
    rounds=${ROUNDS:-5}
    "$make" "$work/old.avi" > /dev/null
    # The bytes the runs leave one after the other (the same in either
    # order) and those of each run alone: a clip with none of these is
    # structurally broken, whatever its tags say.
    one_run() {  # OUT ARGS...: OUT is old.avi as the run with ARGS leaves it
        local out=$1
        shift
        cp "$work/old.avi" "$out"
        "$tool" "$out" "$@" > /dev/null
    }
    one_run "$work/first_only.avi" TAKE=1 "LOGC=first run"
    one_run "$work/second_only.avi" REEL=BBBB SCEN=7
    cp "$work/first_only.avi" "$work/both.avi"
    "$tool" "$work/both.avi" REEL=BBBB SCEN=7 > /dev/null
    sum() { md5sum < "$1" | cut -d' ' -f1; }
    both=$(sum "$work/both.avi") first_only=$(sum "$work/first_only.avi") second_only=$(sum "$work/second_only.avi")
    cp "$work/second_only.avi" "$work/check.avi"
    "$tool" "$work/check.avi" TAKE=1 "LOGC=first run" > /dev/null
    if [[ $(sum "$work/check.avi") != "$both" ]]; then
        echo "the two orders of the runs leave different bytes: no byte check possible" >&2
        exit 1
    fi
    took() { awk -v s="$start" -v e="$(cat "$1")" 'BEGIN { printf "%.1f s", (e - s) / 1e9 }'; }  # END_FILE
    # One run alone, to set beside the rounds: two runs that took turns
    # whole would end one such time apart.
    mkdir "$work/clips"
    for ((i = 0; i < clips; ++i)); do cp "$work/old.avi" "$work/clips/clip_$i.avi"; done
    start=$(date +%s%N)
    (cd "$work/clips" && "$tool" '*.avi' "${jobs[@]}" TAKE=1 "LOGC=first run" > /dev/null; date +%s%N > "$work/alone.end")
    echo "one run alone over $clips clips takes $(took "$work/alone.end")"
    total_lost=0
    total_broken=0
    total_refused=0
    for ((r = 1; r <= rounds; ++r)); do
        rm -rf "$work/clips"
        mkdir "$work/clips"
        for ((i = 0; i < clips; ++i)); do cp "$work/old.avi" "$work/clips/clip_$i.avi"; done
        # Each run's end is kept, to show how long they ran side by side.
        start=$(date +%s%N)
        (cd "$work/clips" && "$tool" '*.avi' "${jobs[@]}" TAKE=1 "LOGC=first run" > "$work/first.txt"; date +%s%N > "$work/first.end") &
        first=$!
        (cd "$work/clips" && "$tool" '*.avi' "${jobs[@]}" REEL=BBBB SCEN=7 > "$work/second.txt"; date +%s%N > "$work/second.end") &
        second=$!
        wait "$first" "$second"
        lost=$("$fields" "$work"/clips/*.avi | awk '$4 != 7 || $5 != 1 || $6 != 7 || $7 != "BBBB|first" || $8 != "run" { n++ } END { print n + 0 }')
        broken=$(cd "$work/clips" && md5sum -- *.avi |
            awk -v b="$both" -v f="$first_only" -v s="$second_only" '$1 != b && $1 != f && $1 != s { n++ } END { print n + 0 }')
        refused=$(cat "$work/first.txt" "$work/second.txt" | grep -c '^Could not' || true)
        echo "round $r: $clips clips, $lost without both runs' edits, $broken structurally broken, $refused refused" \
            "(runs took $(took "$work/first.end") and $(took "$work/second.end"))"
        total_lost=$((total_lost + lost))
        total_broken=$((total_broken + broken))
        total_refused=$((total_refused + refused))
    done
    echo "two runs at once over $rounds rounds of $clips clips: $total_lost lost edits," \
        "$total_broken structurally broken, $total_refused refusals"
    ;;
kill | kill-undo)
    clips=${CLIPS:-20}
    rounds=${ROUNDS:-200}
    "$make" "$work/far.avi" --half --gap 500000 > /dev/null
    fresh() {
        rm -rf "$work/clips"
        mkdir "$work/clips"
        for ((i = 0; i < clips; ++i)); do cp "$work/far.avi" "$work/clips/clip_$i.avi"; done
    }
    # How long a whole run takes (the shortest of three), so that the kills
    # fall anywhere inside one.
    log=$work/undo.log
    logging=()
    if [[ $mode == kill-undo ]]; then logging=(--undo-log="$log"); fi
    span_us=0
    for ((t = 0; t < 3; ++t)); do
        fresh
        rm -f "$log"
        start=$(date +%s%N)
        (cd "$work/clips" && "$tool" '*.avi' "${jobs[@]}" "${logging[@]}" > /dev/null)
        took=$((($(date +%s%N) - start) / 1000))
        if ((span_us == 0 || took < span_us)); then span_us=$took; fi
    done
    echo "an uninterrupted run over $clips clips takes $((span_us / 1000)) ms"
    # The bytes before and after a whole edit: a clip with neither, that is
    # not half edited as above, is torn some other way.
    old_sum=$(md5sum < "$work/far.avi" | cut -d' ' -f1)
    new_sum=$(md5sum < "$work/clips/clip_0.avi" | cut -d' ' -f1)
    half=0 done=0 untouched=0 torn=0 not_back=0 restored=0
    for ((r = 1; r <= rounds; ++r)); do
        fresh
        rm -f "$log"
        (cd "$work/clips" && exec "$tool" '*.avi' "${jobs[@]}" "${logging[@]}" > /dev/null) &
        pid=$!
        sleep "$(awk -v s="$span_us" -v r="$RANDOM$RANDOM" 'BEGIN { srand(r); printf "%.6f", rand() * s / 1e6 }')"
        kill -9 "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        # Doubled main header (1920) with the record still at version 5.
        # Each line: the clip's MD5, then its fields.
        read -r h d u t < <(paste -d' ' <(md5sum "$work"/clips/*.avi | cut -d' ' -f1) <("$fields" "$work"/clips/*.avi) |
            awk -v o="$old_sum" -v n="$new_sum" '
                $3 == 1920 && $5 != 7 { h++; next }
                $1 == n { d++; next }
                $1 == o { u++; next }
                { t++ }
                END { print h + 0, d + 0, u + 0, t + 0 }')
        half=$((half + h)) done=$((done + d)) untouched=$((untouched + u)) torn=$((torn + t))
        if [[ $mode == kill-undo ]]; then
            # A run killed before it made its log has touched no clip.
            if [[ -e $log ]]; then
                n=$("$tool" --undo="$log" | grep -c '^restored ' || true)
                restored=$((restored + n))
            fi
            n=$(cd "$work/clips" && md5sum -- *.avi | awk -v o="$old_sum" '$1 != o { n++ } END { print n + 0 }')
            not_back=$((not_back + n))
        fi
    done
    echo "kill -9 at random moments, $rounds rounds of $clips clips:"
    echo "  half edited (main header doubled, record not upgraded)  $half"
    echo "  torn some other way                                     $torn"
    echo "  edited whole                                            $done"
    echo "  untouched                                               $untouched"
    if [[ $mode == kill-undo ]]; then
        echo "then --undo over each run's log:"
        echo "  restored                                                $restored"
        echo "  not back byte for byte                                  $not_back"
    fi
    # A random kill seldom falls between a clip's two writes, microseconds
    # apart; one run killed right there shows what such a kill leaves.
    if command -v strace > /dev/null; then
        worst=$work/worst.avi
        cp "$work/far.avi" "$worst"
        rm -f "$log"
        (strace -o /dev/null -P "$worst" -e trace=pwrite64 -e inject=pwrite64:signal=SIGKILL:when=2 \
            "$tool" "$worst" "${logging[@]}" > /dev/null || true) 2> /dev/null
        left=$("$fields" "$worst" | awk '$2 == 1920 && $4 != 7 { print "half edited"; next } { print "not half edited" }')
        if [[ $mode == kill-undo ]]; then
            "$tool" --undo="$log" > /dev/null || true
            if cmp -s "$worst" "$work/far.avi"; then left+=", restored by --undo"; else left+=", not restored by --undo"; fi
        fi
        echo "a run killed at its clip's second write: $left"
    fi
    ;;
undo-race)
    clips=${CLIPS:-300}
    rounds=${ROUNDS:-10}
    "$make" "$work/old.avi" > /dev/null
    sum() { md5sum < "$1" | cut -d' ' -f1; }
    cp "$work/old.avi" "$work/probe.avi"
    "$tool" "$work/probe.avi" REEL=B001 > /dev/null
    from_original=$(sum "$work/probe.avi")
    cp "$work/old.avi" "$work/probe.avi"
    "$tool" "$work/probe.avi" TAKE=3 > /dev/null
    "$tool" "$work/probe.avi" REEL=B001 > /dev/null
    from_logged=$(sum "$work/probe.avi")
    total_restored=0 total_left=0 total_wrong=0
    for ((r = 1; r <= rounds; ++r)); do
        rm -rf "$work/clips" "$work/undo.log"
        mkdir "$work/clips"
        for ((i = 0; i < clips; ++i)); do cp "$work/old.avi" "$work/clips/clip_$i.avi"; done
        (cd "$work/clips" && "$tool" '*.avi' "${jobs[@]}" TAKE=3 --undo-log="$work/undo.log" > /dev/null)
        "$tool" --undo="$work/undo.log" > "$work/undo.txt" &
        undo=$!
        (cd "$work/clips" && "$tool" '*.avi' "${jobs[@]}" REEL=B001 > /dev/null) &
        edit=$!
        wait "$undo" "$edit" || true
        restored=$(grep -c '^restored ' "$work/undo.txt" || true)
        left=$(grep -c ' was changed since it was logged and was left alone$' "$work/undo.txt" || true)
        wrong=0
        for ((i = 0; i < clips; ++i)); do
            clip=$work/clips/clip_$i.avi
            now=$(sum "$clip")
            if grep -qxF "restored $clip" "$work/undo.txt"; then
                [[ $now == "$from_original" ]] || wrong=$((wrong + 1))
            else
                [[ $now == "$from_logged" ]] || wrong=$((wrong + 1))
            fi
        done
        echo "round $r: $clips clips, $restored restored, $left left alone, $wrong not as the undo said"
        total_restored=$((total_restored + restored)) total_left=$((total_left + left)) total_wrong=$((total_wrong + wrong))
    done
    echo "an undo racing a run without a log, $rounds rounds of $clips clips: $total_restored restored," \
        "$total_left left alone, $total_wrong not as the undo said"
    ;;
*)
    echo "usage: bash bench/safe_write_stress.sh bytes|two-runs|kill|kill-undo|undo-race [BUILD_DIR]" >&2
    exit 2
    ;;
esac
