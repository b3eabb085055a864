#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need that are missing: only those, so
# nothing the machine already has is marked as installed by hand. apt installs the newest version
# the archive offers of each new package, often from the security archive, and a development
# package such as libc6-dev or zlib1g-dev needs exactly the same version of its library (as gcc
# and perl need of their runtime parts), so apt upgrades the installed library with it and lists
# it as "will be upgraded". The archive does keep the older versions that match the installed
# libraries (Debian 12's main holds the point release's, the security archive the newer ones);
# apt just does not choose them by itself.
#   VB_FORCE_APT=1     runs apt-get update even when nothing is missing (CI: the archive answers)
#   VB_APT_KEEP=1      upgrades nothing: each new package whose source the machine already has
#                      installed at another version is asked for at that installed version
#                      (where the archive has it); if the install would still upgrade something,
#                      it stops and names what, installing nothing
set -euo pipefail
pkgs=(cmake make g++ clang libclang-rt-14-dev pkg-config dpkg-dev patch python3 libpugixml-dev libzip-dev zipcmp zipmerge ziptool zlib1g-dev
      libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils unzip zip locales sox flac ffmpeg
      g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ] || [ "${VB_FORCE_APT:-0}" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
fi
# The packages an install of the requests "$@" would upgrade, one a line (apt's simulation).
upgrades() { apt-get install -s "$@" 2>/dev/null | awk '/^Inst [^ ]+ \[/ {print $2}'; }
# The packages it would install anew.
newcomers() { apt-get install -s "$@" 2>/dev/null | awk '/^Inst [^ ]+ \(/ {print $2}'; }
# The requests for an install that upgrades nothing: a new package whose source package the
# machine has installed at another version is asked for at that version. A few rounds, since a
# package asked for at an older version can bring in older dependencies of its own.
keep_requests() {
  local -A have=()
  local src ver pkg want round
  while read -r src ver; do have[$src]=$ver; done < <(
    dpkg-query -W -f='${db:Status-Abbrev} ${source:Package} ${source:Version}\n' |
      awk '$1 == "ii" {print $2, $3}')
  requests=("${missing[@]}")
  for round in 1 2 3 4; do
    [ -z "$(upgrades "${requests[@]}")" ] && return 0
    local next=()
    for pkg in $(newcomers "${requests[@]}"); do
      src=$(apt-cache show --no-all-versions "$pkg" 2>/dev/null |
              awk '/^Source:/ {print $2; exit}')
      [ -n "$src" ] || src=${pkg%%:*}
      want=${have[$src]:-}
      if [ -n "$want" ] && apt-cache madison "${pkg%%:*}" | awk -v v="$want" '$3 == v {f=1} END {exit !f}'
      then
        next+=("${pkg%%:*}=$want")
      elif printf '%s\n' "${missing[@]}" | grep -qx "${pkg%%:*}"; then
        next+=("${pkg%%:*}")
      fi
    done
    requests=("${next[@]}")
  done
  [ -z "$(upgrades "${requests[@]}")" ]
}
if [ "${#missing[@]}" -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  if [ "${VB_APT_KEEP:-0}" = 1 ]; then
    if ! keep_requests; then
      echo "deps: VB_APT_KEEP=1, but the install would upgrade:" $(upgrades "${requests[@]}") >&2
      exit 1
    fi
    apt-get install -y "${requests[@]}"
    # What was asked for only to choose its version was a dependency: mark it so again.
    for pkg in "${requests[@]}"; do
      pkg=${pkg%%=*}
      printf '%s\n' "${missing[@]}" | grep -qx "$pkg" || apt-mark auto "$pkg" > /dev/null
    done
  else
    apt-get install -y "${missing[@]}"
  fi
fi
# The number tests run once under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8" >&2
fi
