# The frame both cross builds share, sourced by tools/windows/deps.sh and
# tools/web/deps.sh (never run on its own): the Debian sources they build
# from, the one rule for their cache key, and the cache's layout.
#
# A caller sets
#   label      its name in messages ("windows deps")
#   cache      the cache folder
#   lock       the file that pins the source versions
#   sources    the Debian source packages, in build order
#   libraries  what is built, in words, for the one line said before building
#   tools      the commands the build needs (checked first)
#   toolchain  the Debian packages whose versions enter the key
#   compilers  the commands whose `--version` first line enters the key
#   recipe     the files besides the caller and this one that the build reads
# and defines `build SOURCE` (one source, unpacked in $work/SOURCE, into
# $prefix), then calls `cross_deps "$@"`, which prints the prefix.
#
#   DEPS.sh                build if needed; the prefix on stdout
#   DEPS.sh --update-lock  the same with the archive's newest sources,
#                          written into the lock
#
# The cache key, one rule for both: the source packages' versions, the
# toolchain packages' Debian versions, each compiler's version line, and the
# sha256 of every file the build reads (the caller, this file, the recipe).
# Each key has a prefix folder $cache/KEY, built once and reused; it holds
# versions.txt (what went into the key) and licenses/<source package>/ (the
# licence files of that source, as its Debian package and its authors ship
# them). A build runs in $cache/work-KEY and leaves $prefix/.complete only
# when every library is in place.
#
# The sources: each package at the version the lock pins ("package version"
# a line), fetched into $cache/sources/PACKAGE/VERSION/ once (when the cache
# has them all, the archive is not asked). When the archive no longer has a
# pinned version, the build stops and says so; --update-lock then moves the
# pins to the newest versions, to be proven (./test.sh) and committed. They
# come from the archive this machine's apt already uses: its entries are
# copied with the type deb-src into a private apt state folder
# ($cache/apt), so the system's apt configuration is left alone.
#
# For `build`:
#   run COMMAND...    runs it niced, its output appended to $log; on failure
#                     shows the log's end and dies
#   say / die         one line (die then exits 1)
#   $jobs             how many compilers to run at once

jobs=$(($(nproc) < 2 ? $(nproc) : 2))

say() { echo "$label: $*" >&2; }
die() {
  echo "$label: $*" >&2
  exit 1
}

cross_deps() {
  update_lock=0
  case "${1:-}" in
    "") ;;
    --update-lock) update_lock=1 ;;
    *)
      echo "usage: $0 [--update-lock]" >&2
      exit 2
      ;;
  esac
  local tool
  for tool in "${tools[@]}" apt-get dpkg-source cmake make; do
    command -v "$tool" >/dev/null || die "$tool is missing (tools/deps.sh ${label%% *} installs it)"
  done

  declare -gA version dsc
  debian_sources "$cache" "$lock" "${sources[@]}"

  local key_text key s c
  key_text=$(
    for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
    dpkg-query -W -f='${Package} ${Version}\n' "${toolchain[@]}" 2>/dev/null || true
    for c in "${compilers[@]}"; do "$c" --version 2>/dev/null | head -n 1; done
    sha256sum "$0" "${BASH_SOURCE[0]}" "${recipe[@]}" | cut -d' ' -f1
  )
  key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
  prefix="$cache/$key"
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return 0
  fi

  say "building $libraries into $prefix"
  say "(once per machine; this takes some minutes)"
  work="$cache/work-$key"
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix/licenses"
  printf '%s\n' "$key_text" >"$prefix/versions.txt"
  log="$work/build.log"
  : >"$log"
  for s in "${sources[@]}"; do
    say "$s ${version[$s]}"
    fetch "$s"
    build "$s"
  done
  # Nothing of the sources is needed any more.
  rm -rf "$work"
  touch "$prefix/.complete"
  say "done"
  echo "$prefix"
}

# debian_sources CACHE LOCK PACKAGE... fills the associative arrays
# `version` and `dsc` with each package's version and its .dsc file (with
# update_lock=1: the newest the archive hands out, written into LOCK).
debian_sources() {
  local cache=$1 lock=$2
  shift 2
  local -A locked
  local s v
  if [ "${update_lock:-0}" = 0 ]; then
    [ -f "$lock" ] || die "$lock is missing ($0 --update-lock writes it)"
    while read -r s v; do
      case "$s" in ''|'#'*) continue ;; esac
      locked[$s]=$v
    done <"$lock"
    local all_cached=1
    for s in "$@"; do
      [ -n "${locked[$s]:-}" ] || die "$lock pins no version of $s"
      [ -f "$cache/sources/$s/${locked[$s]}/.complete" ] || all_cached=0
    done
    if [ $all_cached = 1 ]; then
      for s in "$@"; do
        version[$s]=${locked[$s]}
        dsc[$s]=$(ls "$cache/sources/$s/${locked[$s]}"/*.dsc)
      done
      return 0
    fi
  fi
  local apt_dir="$cache/apt"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

  # The machine's entries, as deb-src. deb822 stanzas keep every field (the
  # keyring in Signed-By too) with their Types set to deb-src; one-line
  # entries get deb-src in place of deb. Disabled stanzas stay out.
  : >"$apt_dir/sources.list"
  rm -f "$apt_dir/sources.list.d/"*
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb(-src)?([[:space:]])/deb-src\2/p' "$f" >>"$apt_dir/sources.list"
  done
  sort -u -o "$apt_dir/sources.list" "$apt_dir/sources.list"
  local n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    awk '
      function flush() {
        if (stanza != "" && has_deb && !disabled) printf "%s\n", stanza
        stanza = ""; has_deb = 0; disabled = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb" || $i == "deb-src") has_deb = 1
        stanza = stanza "Types: deb-src\n"; next
      }
      tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$f" >"$apt_dir/sources.list.d/$n-$(basename "$f")"
  done
  grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/"* || die "this machine's apt has no source entries to copy"

  local apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
    -o Debug::NoLocking=1
  )
  # A fresh index when the archive can be reached; the last one otherwise.
  if ! apt-get "${apt_opts[@]}" -qq update >"$apt_dir/update.log" 2>&1; then
    ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1 || { cat "$apt_dir/update.log" >&2; die "cannot read the archive's source index"; }
    say "the archive cannot be reached; using the source index from before"
  fi

  # Each source package's pinned version, or with update_lock=1 its newest
  # version that the archive hands out (an entry may list a version whose
  # files cannot be fetched).
  local i dir candidates sorted
  for s in "$@"; do
    if [ "${update_lock:-0}" = 0 ]; then
      candidates=${locked[$s]}
    else
      candidates=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$s" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
    fi
    [ -n "$candidates" ] || die "the archive has no source package $s"
    # Newest first, in Debian's order of versions.
    sorted=()
    for v in $candidates; do
      i=0
      while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do i=$((i + 1)); done
      sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
    done
    for v in "${sorted[@]}"; do
      dir="$cache/sources/$s/$v"
      if [ ! -f "$dir/.complete" ]; then
        rm -rf "$dir.part" && mkdir -p "$dir.part"
        if (cd "$dir.part" && apt-get "${apt_opts[@]}" -qq source --download-only "$s=$v" >"$cache/sources/$s/fetch.log" 2>&1); then
          rm -rf "$dir" && mv "$dir.part" "$dir" && touch "$dir/.complete"
        else
          rm -rf "$dir.part"
          say "$s $v cannot be fetched; trying an older version"
          continue
        fi
      fi
      version[$s]=$v
      dsc[$s]=$(ls "$dir"/*.dsc)
      break
    done
    if [ -z "${version[$s]:-}" ]; then
      cat "$cache/sources/$s/fetch.log" >&2
      [ "${update_lock:-0}" = 0 ] &&
        die "the archive no longer has $s ${locked[$s]}, the version pinned in $lock; run $0 --update-lock, then ./test.sh, and commit the lock"
      die "no version of the source package $s can be fetched"
    fi
  done
  if [ "${update_lock:-0}" = 1 ]; then
    {
      echo "# The Debian source packages the libraries are built from, at the versions"
      echo "# the build was proven with ($0 --update-lock moves them)."
      for s in "$@"; do echo "$s ${version[$s]}"; done
    } >"$lock"
    say "pinned the newest sources in $lock: prove them with ./test.sh, then commit it"
  fi
}

run() {
  if ! nice "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "failed: $* (the whole log: $log)"
  fi
}

fetch() {
  local s=$1
  run dpkg-source -x "${dsc[$s]}" "$work/$s"
  mkdir -p "$prefix/licenses/$s"
  cp "$work/$s/debian/copyright" "$prefix/licenses/$s/debian-copyright"
  local f
  for f in LICENSE LICENSE.txt LICENSE.md COPYING README.ijg; do
    [ -f "$work/$s/$f" ] && cp "$work/$s/$f" "$prefix/licenses/$s/$f"
  done
  return 0
}
