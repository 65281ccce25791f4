#!/usr/bin/env bash
# Times --tags-from over 10,000 current clips on the disk, with a warm
# cache, against the export that reads the same clips:
#   - export: --report --csv, the walk the import's check makes too;
#   - unchanged: the export taken back, which writes no clip;
#   - forms: the same as a spreadsheet saves it (3.0 for 3, 12:00:00 AM,
#     the date with its time), which writes no clip either;
#   - edited: every TAKE changed, 10,000 clips written (the unchanged
#     export is taken back before each run, outside the timing, to put the
#     old TAKEs back).
# build/tags_import_bench times the import's own steps without the disk.
#
#   bash bench/tags_import_bench.sh [BUILD_DIR]          (default: build)
#
# BUILD_DIR must hold slatewright and make_sample_clip. SLATEWRIGHT=/path
# times another build; WORK=DIR puts the clips there (on the drive to be
# measured: a flush costs nothing on tmpfs). RUNS sets how often each
# command is timed (default 5).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
tool=${SLATEWRIGHT:-$build/slatewright}
maker=$build/make_sample_clip
runs=${RUNS:-5}
clips=10000

for program in "$tool" "$maker"; do
    if [[ ! -x $program ]]; then
        echo "missing $program: build it first (cmake --build $build)" >&2
        exit 1
    fi
done
for needed in hyperfine jq; do
    if ! command -v "$needed" > /dev/null; then
        echo "missing $needed (apt-get install hyperfine jq)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/tags_import_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/card"
"$maker" "$work/sample.avi" > /dev/null
"$tool" "$work/sample.avi" "REEL=Caf$(printf '\xc3\xa9') A001" "LOGC=wide" TAKE=3 SCEN=42 DATE=2024/05/02 > /dev/null
for ((i = 0; i < clips; ++i)); do cp "$work/sample.avi" "$work/card/A001C$i.avi"; done
cd "$work/card"
"$tool" '*.avi' --report --csv > "$work/card.csv"
# TAKE is the eighth column; no cell of these rows is quoted.
awk -F, -v OFS=, 'NR > 1 { $8 = $8 + 1 } { print }' "$work/card.csv" > "$work/edited.csv"
awk -F, -v OFS=, 'NR > 1 { $4 = $4 " 00:00:00"; $5 = "12:00:00 AM"; $8 = $8 ".0"; $9 = $9 ".0" } { print }' \
    "$work/card.csv" > "$work/forms.csv"
[[ $(wc -l < "$work/card.csv") == $((clips + 1)) ]] || { echo "the export has not one row per clip" >&2; exit 1; }

before=$(cat -- *.avi | md5sum)
for table in card forms; do
    "$tool" '*.avi' --tags-from="$work/$table.csv" --strict > /dev/null
    if [[ $(cat -- *.avi | md5sum) != "$before" ]]; then
        echo "taking back $table.csv changed a clip" >&2
        exit 1
    fi
done

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/unchanged.json" \
    -n export "$tool '*.avi' --report --csv" \
    -n unchanged "$tool '*.avi' --tags-from='$work/card.csv' --strict" \
    -n forms "$tool '*.avi' --tags-from='$work/forms.csv' --strict" > /dev/null
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/edited.json" \
    --prepare "$tool '*.avi' --tags-from='$work/card.csv' > /dev/null" \
    -n edited "$tool '*.avi' --tags-from='$work/edited.csv' --strict" > /dev/null
"$tool" '*.avi' --tags-from="$work/card.csv" > /dev/null

median() {  # FILE NAME
    jq --arg n "$2" '.results[] | select(.command == $n) | .median' "$1"
}
ms() { awk -v t="$1" 'BEGIN { printf "%8.1f ms", t * 1000 }'; }
t_export=$(median "$work/unchanged.json" export)
t_unchanged=$(median "$work/unchanged.json" unchanged)
t_forms=$(median "$work/unchanged.json" forms)
t_edited=$(median "$work/edited.json" edited)
echo "$clips current clips, a tags file of $clips rows ($(wc -c < "$work/card.csv") bytes), warm cache, median of $runs runs:"
echo "  --report --csv (the export)               $(ms "$t_export")"
echo "  --tags-from, the export unchanged         $(ms "$t_unchanged")   (no clip written)"
echo "  --tags-from, as a spreadsheet saves it    $(ms "$t_forms")   (no clip written)"
echo "  --tags-from, every TAKE edited            $(ms "$t_edited")   ($clips clips written)"
echo "  import beyond the export's walk           $(ms "$(awk -v a="$t_unchanged" -v b="$t_export" 'BEGIN { print a - b }')")"
