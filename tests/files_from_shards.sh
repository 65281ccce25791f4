#!/usr/bin/env bash
# A batch spread over processes as a facility spreads it: one list of 2,000
# clips cut into 8 shards, each shard a run of its own with its own undo
# log and JSON Lines, started together by GNU parallel; beside them, a
# second tag run over the same clips, cut into 8 other shards and started
# by xargs -P. Every clip must end with both runs' edits, and each run's
# shards together must name every clip exactly once, each written.
#
#   bash tests/files_from_shards.sh SLATEWRIGHT MAKE_SAMPLE_CLIP
#
# Exits 77 (skipped) where GNU parallel is missing.
set -euo pipefail

tool=$(realpath "$1")
maker=$(realpath "$2")
python=/usr/bin/python3
clips=${CLIPS:-2000}
shards=8

if ! parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
    echo "GNU parallel is not installed (Debian: parallel): skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/files_from_shards.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Old records, so that every clip is also upgraded by whichever run comes
# first; card folders with blanks in their names, as cards are named.
"$maker" sample.avi > /dev/null
for ((i = 0; i < clips; ++i)); do
    card="card $((i % 20))"
    mkdir -p "$card"
    cp sample.avi "$card/clip $i.avi"
done
rm sample.avi
find . -name '*.avi' -print0 > all.lst

# Run 1: shards of the list in its order, one run each through parallel.
split -t '\0' -n "r/$shards" all.lst first.
# Run 2: shards of the list in another order, each run through xargs -P.
tr '\0' '\n' < all.lst | sort -r | tr '\n' '\0' > reversed.lst
split -t '\0' -n "r/$shards" reversed.lst second.

parallel -j "$shards" "'$tool' --files-from={} --null --undo-log={}.undo --json TAKE=3 REEL=A001 > {}.jsonl" \
    ::: first.?? &
first=$!
status=0
printf '%s\n' second.?? | xargs -P "$shards" -I{} sh -c \
    "'$tool' --files-from={} --null --undo-log={}.undo --json SCEN=7 'LOGC=second run' > {}.jsonl" || status=$?
wait "$first" || status=$?
if ((status != 0)); then
    echo "a shard's run failed"
    exit 1
fi

"$tool" --files-from=all.lst --null --report --json > after.jsonl

"$python" - "$clips" <<'EOF'
import glob, json, os, sys

clips = int(sys.argv[1])
listed = sorted(os.path.abspath(name) for name in open("all.lst", "rb").read().decode().split("\0") if name)
assert len(listed) == clips, len(listed)
failures = []

for run, tags in (("first", {"TAKE": 3, "REEL": "A001"}), ("second", {"SCEN": 7, "LOGC": "second run"})):
    logs = sorted(glob.glob(run + ".??.undo"))
    if len(logs) != 8 or any(os.path.getsize(log) == 0 for log in logs):
        failures.append(f"{run}: not every shard kept an undo log: {logs}")
    named = []
    for shard in sorted(glob.glob(run + ".??.jsonl")):
        objects = [json.loads(line) for line in open(shard)]
        runs = [o for o in objects if o.get("run")]
        if len(runs) != 1 or runs[0]["exit"] != 0:
            failures.append(f"{shard}: run object {runs}")
        for o in objects:
            if o.get("run"):
                continue
            named.append(o["file"])
            if o["outcome"] != "written":
                failures.append(f"{shard}: {o['file']} {o['outcome']} {o.get('messages')}")
    if sorted(named) != listed:
        twice = len(named) - len(set(named))
        failures.append(f"{run}: the shards named {len(set(named))} of {clips} clips, {twice} more than once")

for line in open("after.jsonl"):
    o = json.loads(line)
    if o.get("run"):
        continue
    want = {"version": 7, "TAKE": 3, "REEL": "A001", "SCEN": 7, "LOGC": "second run"}
    got = {key: o.get(key) for key in want}
    if got != want:
        failures.append(f"{o['file']}: {got}")

for failure in failures[:20]:
    print(failure)
if failures:
    print(f"{len(failures)} problems")
    sys.exit(1)
print(f"{clips} clips in 2 x 8 shards: every clip holds both runs' edits, each run's shards name each clip once")
EOF
