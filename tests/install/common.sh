# Helpers the install and video tests share; sourced, not run.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# png_info FILE: "WIDTH HEIGHT BITDEPTH COLOURTYPE" from the PNG header.
png_info() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "not-a-png"; return; }
    local h
    h=$(od -An -tu1 -j16 -N10 "$1")
    set -- $h
    echo "$(($1 << 24 | $2 << 16 | $3 << 8 | $4)) $(($5 << 24 | $6 << 16 | $7 << 8 | $8)) $9 ${10}"
}
