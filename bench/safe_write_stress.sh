#!/usr/bin/env bash
# Measures how the tool's writes hold up, by hand (never run by the tests):
#
#   bash bench/safe_write_stress.sh bytes     [BUILD_DIR]
#       bytes written (and write calls made) per standard edit, by strace;
#   bash bench/safe_write_stress.sh two-runs  [BUILD_DIR]
#       two runs at once over the same clips, one with TAKE=1 "LOGC=first
#       run", the other with REEL=BBBB SCEN=7; counts the clips that lack
#       either run's edit (CLIPS clips, ROUNDS rounds; 3000 and 5);
#   bash bench/safe_write_stress.sh kill      [BUILD_DIR]
#       runs killed with SIGKILL at a random moment over clips whose edits
#       lie far apart (main header near the start, stream list 500 KB on);
#       counts the clips left with the main header doubled but the record
#       not upgraded (CLIPS clips, ROUNDS rounds; 20 and 200).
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
    total_lost=0
    total_refused=0
    for ((r = 1; r <= rounds; ++r)); do
        rm -rf "$work/clips"
        mkdir "$work/clips"
        for ((i = 0; i < clips; ++i)); do cp "$work/old.avi" "$work/clips/clip_$i.avi"; done
        (cd "$work/clips" && "$tool" '*.avi' TAKE=1 "LOGC=first run" > "$work/first.txt") &
        first=$!
        (cd "$work/clips" && "$tool" '*.avi' REEL=BBBB SCEN=7 > "$work/second.txt") &
        second=$!
        wait "$first" "$second"
        lost=$("$fields" "$work"/clips/*.avi | awk '$4 != 7 || $5 != 1 || $6 != 7 || $7 != "BBBB|first" || $8 != "run" { n++ } END { print n + 0 }')
        refused=$(cat "$work/first.txt" "$work/second.txt" | grep -c '^Could not' || true)
        echo "round $r: $clips clips, $lost without both runs' edits, $refused refused"
        total_lost=$((total_lost + lost))
        total_refused=$((total_refused + refused))
    done
    echo "two runs at once: $total_lost lost edits, $total_refused refusals over $rounds rounds of $clips clips"
    ;;
kill)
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
    span_us=0
    for ((t = 0; t < 3; ++t)); do
        fresh
        start=$(date +%s%N)
        (cd "$work/clips" && "$tool" '*.avi' > /dev/null)
        took=$((($(date +%s%N) - start) / 1000))
        if ((span_us == 0 || took < span_us)); then span_us=$took; fi
    done
    echo "an uninterrupted run over $clips clips takes $((span_us / 1000)) ms"
    half=0 done=0 untouched=0
    for ((r = 1; r <= rounds; ++r)); do
        fresh
        (cd "$work/clips" && exec "$tool" '*.avi' > /dev/null) &
        pid=$!
        sleep "$(awk -v s="$span_us" -v r="$RANDOM$RANDOM" 'BEGIN { srand(r); printf "%.6f", rand() * s / 1e6 }')"
        kill -9 "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        # Doubled main header (1920) with the record still at version 5.
        read -r h d u < <("$fields" "$work"/clips/*.avi |
            awk '$2 == 1920 && $4 != 7 { h++ } $2 == 1920 && $4 == 7 { d++ } $2 == 960 && $4 == 5 { u++ }
                 END { print h + 0, d + 0, u + 0 }')
        half=$((half + h)) done=$((done + d)) untouched=$((untouched + u))
    done
    echo "kill -9 at random moments, $rounds rounds of $clips clips:"
    echo "  half edited (main header doubled, record not upgraded)  $half"
    echo "  edited whole                                            $done"
    echo "  untouched                                               $untouched"
    ;;
*)
    echo "usage: bash bench/safe_write_stress.sh bytes|two-runs|kill [BUILD_DIR]" >&2
    exit 2
    ;;
esac
