#!/usr/bin/env bash
# Regenerates everything in assets/ that code makes, under the names
# assets/names.txt gives them:
#   the picture, the matte, the sprites, snowscene.png    (make_pictures.py)
#   the tune                                              (make_tune.py)
#   silent-night.mid, the score it plays (not installed)  (score.py)
#
#   tools/assets/generate.sh [--preview DIR]
#
# Installs what the generators need first, and fetches the piano samples
# into ~/.cache/snowscene/piano the first time (tools/deps.sh assets). The same
# package versions give the same bytes: every random choice is seeded, the
# Ogg stream serial is fixed and the PNG files carry no time stamp.
# With --preview, DIR also receives the picture as PNG and the matte laid
# over it, for a person to look at.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/assets"

preview=()
if [ "${1:-}" = "--preview" ]; then
  preview=(--preview "${2:?usage: $0 [--preview DIR]}")
fi

"$root/tools/deps.sh" assets

# Debian's own Python sees Debian's python3-cairo, -numpy, -pil and -scipy.
py=/usr/bin/python3
cd "$here"
"$py" make_pictures.py "$out" "${preview[@]}"
tune=$(sed -n -E 's/^tune //p' "$out/names.txt")
nice "$py" make_tune.py "$out/$tune" --midi "$out/silent-night.mid"

echo "assets written to $out" >&2
