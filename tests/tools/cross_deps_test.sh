#!/usr/bin/env bash
# The cross builds' shared frame (tools/cross_deps.sh) with a pretend
# build: no archive, no compiler. The sources are laid into the cache as
# fetched ones, so the archive is never asked; `fetch` and `build` only
# note what they were given.
#   - the first run builds every source, in order, and leaves a whole prefix;
#   - the second takes the prefix from the cache without building;
#   - a changed recipe file or lock version makes a new prefix; the old stays;
#   - a build that fails leaves no prefix that a later run would take;
#   - a missing lock, a lock without a source, a missing tool or a wrong
#     argument are one line and a non-zero exit.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
frame=$(cd "$here/../../tools" && pwd)/cross_deps.sh
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A caller as tools/*/deps.sh are written, with the frame's fetch replaced.
cat >"$T/deps.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
label="test deps"
cache="\$CACHE"
lock="\$LOCK"
sources=(alpha beta)
libraries="alpha and beta"
tools=(\${TOOLS:-sh})
toolchain=(dpkg)
compilers=(cmake)
recipe=("$T/recipe.txt")
source "$frame"
fetch() { echo "fetch \$1" >>"\$CALLS"; }
build() {
  echo "build \$1" >>"\$CALLS"
  [ "\$1" != "\${FAIL_AT:-}" ] || die "\$1 does not build"
  echo "\$1" >"\$prefix/\$1.a"
}
cross_deps "\$@"
EOF
chmod +x "$T/deps.sh"
echo one >"$T/recipe.txt"
printf '# pins\nalpha 1.0-1\nbeta 2.0-3\n' >"$T/lock"
for s in alpha:1.0-1 alpha:1.1-1 beta:2.0-3; do
  mkdir -p "$T/cache/sources/${s%%:*}/${s#*:}"
  touch "$T/cache/sources/${s%%:*}/${s#*:}/x.dsc" "$T/cache/sources/${s%%:*}/${s#*:}/.complete"
done
export CACHE=$T/cache LOCK=$T/lock CALLS=$T/calls

run() {  # run ARGS...: the script's prefix in $out, its messages in $err, its status in $rc
  : >"$CALLS"
  out=$("$T/deps.sh" "$@" 2>"$T/err")
  rc=$?
  err=$(cat "$T/err")
}

run
[ $rc = 0 ] || fail "first run: status $rc: $err"
[ "$(cat "$CALLS" | tr '\n' ' ')" = "fetch alpha build alpha fetch beta build beta " ] ||
  fail "first run built: $(cat "$CALLS")"
first=$out
[ -f "$first/.complete" ] && [ -f "$first/alpha.a" ] && [ -f "$first/beta.a" ] || fail "first prefix is not whole: $first"
grep -qx "alpha 1.0-1" "$first/versions.txt" && grep -qx "beta 2.0-3" "$first/versions.txt" ||
  fail "versions.txt lacks the sources: $(cat "$first/versions.txt")"
[ ! -e "$CACHE/work-$(basename "$first")" ] || fail "the work folder is left"

run
[ $rc = 0 ] && [ "$out" = "$first" ] || fail "second run: status $rc, prefix $out, not $first"
[ ! -s "$CALLS" ] || fail "second run built again: $(cat "$CALLS")"

echo two >"$T/recipe.txt"
run
[ $rc = 0 ] && [ "$out" != "$first" ] && [ -s "$CALLS" ] || fail "a changed recipe file did not make a new prefix"
[ -f "$first/.complete" ] || fail "the old prefix went"
echo one >"$T/recipe.txt"
run
[ "$out" = "$first" ] && [ ! -s "$CALLS" ] || fail "the recipe back as it was did not find the first prefix"

sed -i 's/^alpha .*/alpha 1.1-1/' "$T/lock"
run
[ $rc = 0 ] && [ "$out" != "$first" ] || fail "a new pinned version did not make a new prefix"
grep -qx "alpha 1.1-1" "$out/versions.txt" || fail "versions.txt does not have the new pin"

echo three >"$T/recipe.txt"
FAIL_AT=beta run
[ $rc != 0 ] && [ "$err" != "${err%beta does not build}" ] || fail "a failed build: status $rc, said: $err"
failed=$(ls -d "$CACHE"/*/ | grep -v -e /sources/ -e /work- | while read -r d; do [ -f "$d/.complete" ] || echo "$d"; done)
run
[ $rc = 0 ] && [ -f "$out/.complete" ] && [ -f "$out/beta.a" ] || fail "the run after a failed build did not build whole"
[ "$(grep -c build "$CALLS")" = 2 ] || fail "the run after a failed build took a half prefix: $(cat "$CALLS")"
[ -n "$failed" ] || fail "the failed build left a prefix marked whole"

# Errors: one line each, a non-zero status.
check_error() {  # check_error WHAT EXPECTED_STATUS TEXT
  [ "$rc" = "$2" ] || fail "$1: status $rc, not $2"
  [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "$1: not one line: $err"
  case "$err" in *"$3"*) ;; *) fail "$1: said \"$err\", not \"$3\"" ;; esac
}
LOCK=$T/nothing run
check_error "missing lock" 1 "$T/nothing is missing"
grep -v beta "$T/lock" >"$T/lock2"
LOCK=$T/lock2 run
check_error "lock without a source" 1 "pins no version of beta"
TOOLS=no-such-compiler run
check_error "missing tool" 1 "no-such-compiler is missing (tools/deps.sh test installs it)"
run --frobnicate
check_error "wrong argument" 2 "usage:"

[ $failures = 0 ] || exit 1
echo "cross_deps: all cases pass"
