# Sourced by the fetch scripts: fetch_debian_source PACKAGE DEST unpacks Debian's source package
# PACKAGE into the folder DEST (replacing it), for the tools/fetch-*.sh scripts that build a
# library from Debian's own sources.
#
# apt learns where Debian's source packages are from a private setup in a temporary folder: a
# deb-src list derived from the machine's own Debian entries, its own package lists and download
# folder. apt is pointed there by options for these calls only, so the machine's package sources,
# lists and caches stay exactly as they were, and the folder goes when the function returns.
# Needs dpkg-dev (dpkg-source) from tools/deps.sh. Fails (returns non-zero, with apt's messages)
# when the archive cannot be reached.

fetch_debian_source() {
  local package=$1 dest=$2
  command -v dpkg-source >/dev/null || {
    echo "dpkg-source is missing: run tools/deps.sh (package dpkg-dev)" >&2; return 1; }
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/vb-src-$package.XXXXXX") || return 1
  if ! _fetch_debian_source_in "$package" "$dest" "$work"; then
    rm -rf "$work"
    return 1
  fi
  rm -rf "$work"
}

_fetch_debian_source_in() {
  local package=$1 dest=$2 work=$3
  local apt_dir="$work/apt" dl="$work/download" log="$work/apt.log"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$dl"
  : > "$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The same stanzas with only the type changed: same URIs, suites, components and keys.
    awk '/^Types:/ { print "Types: deb-src"; next } { print }' \
      /etc/apt/sources.list.d/debian.sources > "$apt_dir/sources.list.d/debian-src.sources"
  elif grep -qsE '^deb[[:space:]]' /etc/apt/sources.list; then
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
  else
    echo "found no Debian archive entry in /etc/apt to derive a deb-src entry from" >&2
    return 1
  fi
  local apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
                  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
                  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
  # apt downloads as its unprivileged user _apt where it may write.
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chmod 755 "$work"
    chown _apt "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$dl"
  fi
  apt-get "${apt_opts[@]}" update > "$log" 2>&1 || {
    cat "$log" >&2
    echo "apt-get update of the source package lists failed (is Debian's archive reachable?)" >&2
    return 1
  }
  local fetched=0 unpacked=""
  (cd "$dl" && apt-get "${apt_opts[@]}" source "$package") > "$log" 2>&1 && fetched=1
  if [ "$fetched" = 1 ]; then
    unpacked=$(find "$dl" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1)
  else
    # Some mirrors lack the small Debian packaging tarball (apt then reports "404 Not Found" for
    # it) while holding the upstream one. The upstream sources alone are enough for our builds
    # once their checksum matches the one in the .dsc (which apt checked against the signed
    # index). apt's messages are shown only if that fails too.
    local dsc orig want have
    dsc=$(find "$dl" -maxdepth 1 -name "${package}_*.dsc" | head -n1)
    orig=$(find "$dl" -maxdepth 1 -name "${package}_*.orig.tar.*" ! -name '*.asc' | head -n1)
    if [ -z "$dsc" ] || [ -z "$orig" ]; then
      cat "$log" >&2
      echo "apt-get source $package failed (is Debian's archive reachable?)" >&2
      return 1
    fi
    want=$(awk -v f="$(basename "$orig")" '/^Checksums-Sha256:/ { s = 1; next } /^[^ ]/ { s = 0 } s && $3 == f { print $1 }' "$dsc")
    have=$(sha256sum "$orig" | cut -d' ' -f1)
    if [ -z "$want" ] || [ "$want" != "$have" ]; then
      echo "checksum of $(basename "$orig") does not match its .dsc" >&2
      return 1
    fi
    echo "the mirror lacks Debian's packaging tarball of $package (an expected 404);" \
         "using the upstream tarball, whose checksum matches the signed .dsc" >&2
    tar -xf "$orig" -C "$dl" || { echo "cannot unpack $(basename "$orig")" >&2; return 1; }
    unpacked=$(find "$dl" -mindepth 1 -maxdepth 1 -type d -name "$package*" | head -n1)
  fi
  [ -n "$unpacked" ] || { echo "found no unpacked $package folder" >&2; return 1; }
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  mv "$unpacked" "$dest"
}
