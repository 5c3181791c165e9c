# Sourced by the shell tests: the assets' file names, from their one list
# (assets/names.txt).
#
#   asset ROLE    prints the file name of the asset ROLE (picture, matte,
#                 sprites or tune)
asset() {
  local name
  name=$(sed -n -E "s/^$1 //p" "$(dirname "${BASH_SOURCE[0]}")/../assets/names.txt")
  [ -n "$name" ] || { echo "assets/names.txt names no $1" >&2; return 1; }
  printf '%s\n' "$name"
}
