#!/usr/bin/env bash
# The cost per GiB of hashing a whole clip as the seal check does
# (seal_hash, the library's HashWholeFile in its reads of 4 MiB), against
# xxhsum over the same file, warm and cold, for XXH64 (xxhsum -H1) and
# XXH3-64 (xxhsum -H3); and the same read as a run reads its clip, with the
# system's read-ahead turned off (--as-clip).
#
#   bash bench/seal_hash_bench.sh [BUILD_DIR]        (default: build)
#
# BUILD_DIR must hold seal_hash and drop_pages. The file (SIZE_GIB GiB of
# random bytes, default 2) is made once in WORK (default ${TMPDIR:-/tmp})
# (a folder of its own) and reused. Cold runs first flush and drop its cached pages (drop_pages).
# Medians of WARM_RUNS (default 10) and COLD_RUNS (default 5) runs, each
# command's runs in turn. Needs hyperfine, jq and xxhsum (Debian: hyperfine
# jq xxhash).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
work=${WORK:-${TMPDIR:-/tmp}}
size_gib=${SIZE_GIB:-2}
warm_runs=${WARM_RUNS:-10}
cold_runs=${COLD_RUNS:-5}
folder=$work/slatewright-seal-hash
file=$folder/clip-${size_gib}g.bin
for tool in hyperfine jq xxhsum; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

if [[ ! -f $file || $(stat -c %s "$file") -ne $((size_gib << 30)) ]]; then
    echo "making $file"
    rm -rf "$folder"
    mkdir -p "$folder"
    head -c $((size_gib << 30)) /dev/urandom >"$file.part"
    mv "$file.part" "$file"
fi

# The same hashes, or the timing means nothing.
for pair in "xxh64 -H1" "xxh3 -H3"; do
    read -r format flag <<<"$pair"
    ours=$("$build/seal_hash" "$format" "$file" | cut -d' ' -f1)
    theirs=$(xxhsum "$flag" "$file" | sed -E 's/^XXH3 \(.*\) = //; s/ .*//')
    [[ $ours == "$theirs" ]] || { echo "$format: seal_hash $ours, xxhsum $theirs" >&2; exit 1; }
done

commands=(
    "$build/seal_hash xxh64 $file"
    "xxhsum -H1 $file"
    "$build/seal_hash xxh3 $file"
    "xxhsum -H3 $file"
    "$build/seal_hash --as-clip xxh64 $file"
)
names=("seal_hash xxh64" "xxhsum -H1" "seal_hash xxh3" "xxhsum -H3" "seal_hash xxh64, as a run's clip")
json=$(mktemp)
trap 'rm -f "$json"' EXIT

median() { jq -r '.results[0].median' "$json"; }
declare -A warm cold
for i in "${!commands[@]}"; do
    hyperfine -N --style none --warmup 1 --runs "$warm_runs" --export-json "$json" "${commands[$i]}" >/dev/null
    warm[$i]=$(median)
    hyperfine -N --style none --runs "$cold_runs" --prepare "$build/drop_pages $folder" \
        --export-json "$json" "${commands[$i]}" >/dev/null
    cold[$i]=$(median)
done

"$build/drop_pages" "$folder"
echo "after a drop: $("$build/drop_pages" --resident "$folder")"
echo "medians over a file of $size_gib GiB, per GiB (load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-34s %12s %12s %12s %12s\n' command "warm ms/GiB" "x xxhsum" "cold ms/GiB" "x xxhsum"
for i in "${!commands[@]}"; do
    case $i in 0 | 4) base=1 ;; 2) base=3 ;; *) base=$i ;; esac
    awk -v n="${names[$i]}" -v w="${warm[$i]}" -v c="${cold[$i]}" -v bw="${warm[$base]}" -v bc="${cold[$base]}" \
        -v g="$size_gib" 'BEGIN { printf "%-34s %12.1f %11.2fx %12.1f %11.2fx\n", n, w*1000/g, w/bw, c*1000/g, c/bc }'
done
