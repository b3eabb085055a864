#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need that are missing: only those, so
# nothing the machine already has is marked as installed by hand. Installed packages are upgraded
# only where a new one needs a newer version, and apt does that itself, listing them as "will be
# upgraded": libc6-dev and zlib1g-dev need exactly the version of their library that the archive
# carries (and so do others, such as gcc and perl, of their runtime parts), so on a system older
# than the archive's current release apt upgrades libc6, zlib1g and the like with them. That
# cannot be avoided: the archive keeps no older versions of the development packages. On a bare
# machine the list is the whole list and its dependencies (the README says roughly how much).
#   VB_FORCE_APT=1  runs apt-get update even when nothing is missing (CI: the archive answers)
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
if [ "${#missing[@]}" -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  apt-get install -y "${missing[@]}"
fi
# The number tests run once under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8" >&2
fi
