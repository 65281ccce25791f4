# Sourced by tree_bench.sh and edit_bench.sh: this codec's clips as ffmpeg
# copies them. The index space it reserves behind the record puts the first
# frame between about 7.6 and 8.8 KiB.
remux_reserves=(5200 5400 5600 5800 6000 6200 6400 5500)

make_remuxed_seeds() {  # MAKER DIR: DIR/remuxed_N.avi, one per reserve
    local maker=$1 src=$2 i
    "$maker" seeds "$src" "${#remux_reserves[@]}"
    for i in "${!remux_reserves[@]}"; do
        ffmpeg -nostdin -v error -y -i "$src/seed_$i.avi" -map 0 -c:v copy \
            -reserve_index_space "${remux_reserves[$i]}" "$src/remuxed_$i.avi"
    done
}
