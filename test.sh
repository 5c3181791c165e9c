#!/usr/bin/env bash
# Builds snowscene with its tests and runs them all. Installs missing Debian
# packages first.
#
#   ./test.sh          everything, as CI runs it
#   ./test.sh quick    the unit tests and the golden digests of the
#                      optimised build (about half a minute once built)
#
# The optimised build runs every test; an unoptimised build of the plain
# loops (no SSE2) runs the exactness tests again, because the snowfall must
# come out the same to the bit at every optimisation level and on every
# processor.
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-full}
case "$mode" in
  full|quick) ;;
  *) echo "usage: $0 [quick]" >&2; exit 2 ;;
esac
if [ "$mode" = quick ]; then tools/deps.sh quick; else tools/deps.sh test; fi
jobs=$(nproc)
# Which way includes run, and the style (before anything is built).
tools/check_sources.sh
# asset ROLE: the file name of an asset, from their one list.
asset() { sed -n -E "s/^$1 //p" assets/names.txt; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_TESTS=ON -DSNOWSCENE_BENCH=ON >/dev/null
if [ "$mode" = quick ]; then
  cmake --build build -j"$jobs" --target snowscene-tests snowscene-exact-tests snowscene-record
  ctest --test-dir build --output-on-failure -j"$jobs" -L 'unit|exact'
  exit 0
fi
cmake --build build -j"$jobs"
# (The web tests come last, with the web build they test.)
ctest --test-dir build --output-on-failure -j"$jobs" -LE web

cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DSNOWSCENE_SCALAR=ON -DSNOWSCENE_TESTS=ON -DSNOWSCENE_BENCH=OFF >/dev/null
cmake --build build-debug -j"$jobs" --target snowscene-exact-tests snowscene-record
ctest --test-dir build-debug --output-on-failure -j"$jobs" -L exact
# The record tool of both builds writes the same files, byte for byte.
rm -rf build/exact-out build-debug/exact-out
build/snowscene-record --assets assets --frames 1500 --out build/exact-out
build-debug/snowscene-record --assets assets --frames 1500 --out build-debug/exact-out
diff -r build/exact-out build-debug/exact-out
echo "record tool: the optimised SSE2 build and the unoptimised plain build wrote the same files"

# ---- Sanitizers ---------------------------------------------------------------
# Address and undefined-behaviour sanitizers (gcc): the unit tests, the bad
# inputs through the record tool, and the record tool over a few thousand
# frames. Any report fails the run. The desktop tests and the soak (whose
# memory figures the sanitizers change) stay with the optimised build.
san_flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNOWSCENE_TESTS=ON -DSNOWSCENE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$jobs"
# libvorbisenc (used only by the tests' fixtures to write tunes) leaks one
# block when it sets up an encoder for more than two channels.
printf 'leak:vorbis_encode_setup_init\n' >build-asan/lsan.supp
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/build-asan/lsan.supp"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE 'display|soak|web'
san_assets=build-asan/san-assets
rm -rf "$san_assets" build-asan/san-out
if [ -f "assets/$(asset picture)" ] && [ -f "assets/$(asset matte)" ] && [ -f "assets/$(asset sprites)" ]; then
  san_assets=assets
else
  build-asan/tests/snowscene-bad-inputs assets "$san_assets"
fi
build-asan/snowscene-record --assets "$san_assets" --frames 5000 --out build-asan/san-out
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# ---- Fuzzing ------------------------------------------------------------------
# The decoders' libFuzzer targets (clang): each first runs every committed
# input once (-runs=0, the same every time), then explores for a minute
# from a fixed seed; new inputs go to a scratch folder, crashes to
# build-fuzz/crash-*. tests/fuzz/lsan.supp, for the Ogg target only, leaves
# out leaks allocated inside the Vorbis libraries, which are theirs.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DSNOWSCENE_FUZZ=ON \
  -DSNOWSCENE_TESTS=OFF -DSNOWSCENE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target snowscene-fuzz
for t in pixmap sprites ogg; do
  work=build-fuzz/scratch-$t
  rm -rf "$work" && mkdir -p "$work"
  lsan=print_suppressions=0
  [ "$t" = ogg ] && lsan="suppressions=$PWD/tests/fuzz/lsan.supp:$lsan"
  if ! LSAN_OPTIONS="$lsan" build-fuzz/tests/fuzz/fuzz_$t -runs=0 -rss_limit_mb=2048 -timeout=30 \
      -artifact_prefix=build-fuzz/crash-$t- tests/fuzz/corpus/$t >build-fuzz/replay-$t.log 2>&1; then
    tail -n 60 build-fuzz/replay-$t.log
    echo "fuzz_$t: a committed input fails: build-fuzz/crash-$t-*" >&2
    exit 1
  fi
  if ! LSAN_OPTIONS="$lsan" \
      build-fuzz/tests/fuzz/fuzz_$t -seed=1 -max_total_time=60 -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/crash-$t- "$work" tests/fuzz/corpus/$t >build-fuzz/fuzz-$t.log 2>&1; then
    tail -n 60 build-fuzz/fuzz-$t.log
    echo "fuzz_$t found a crash: build-fuzz/crash-$t-*" >&2
    exit 1
  fi
  echo "fuzz_$t: $(grep -h -E '^stat::(number_of_executed_units|peak_rss_mb)' build-fuzz/fuzz-$t.log | tr '\n' ' ')"
done

# ---- Windows ------------------------------------------------------------------
# The Windows zip, cross-built (the libraries once per machine, from Debian's
# source packages, into a cache outside the tree), then run under Wine on a
# virtual X screen: the record tool writes the same bytes as the Linux one
# over 20000 frames, the program shows the picture with snow falling and
# ends with Escape, and a missing asset is named in a message box.
tools/windows/build.sh
cmake --build build -j"$jobs" --target snowscene-record desktop-shot-compare
bash tests/windows/wine_test.sh dist/snowscene-*-windows-x64.zip build/snowscene-record build/tests/desktop-shot-compare
# --wallpaper in a virtual desktop of Wine's: below every window, stopped
# while a maximised one covers it, behind the icons of Explorer's windows.
bash tests/windows/wine_wallpaper_test.sh dist/snowscene-*-windows-x64.zip build/tests/desktop-shot-compare

# ---- Web ----------------------------------------------------------------------
# The page, built as WebAssembly with Debian's emscripten (the decoders'
# libraries once per machine, from Debian's source packages, into a cache
# outside the tree): the record tool under Node.js writes the same bytes as
# the Linux one over 20000 frames; the page, in Debian's chromium,
# firefox-esr and WebKitGTK side by side, shows the record tool's frames,
# plays the tune from the first click, tap or key, names a broken file,
# runs as a single file from disk, fits a phone, installs and opens offline.
tools/web/build.sh
ctest --test-dir build --output-on-failure -j4 -L web
