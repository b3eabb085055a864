#!/bin/sh
# The oldest C and C++ runtimes the Linux plug-in loads with: the highest GLIBC_ and GLIBCXX_
# symbol versions it needs (objdump -T) must not pass the ones the README names.
#   check_runtime_versions.sh <file> <highest glibc> <highest GLIBCXX>
# Prints the highest of each it found; fails when one is higher, or when none was found.
set -eu
file=$1
max_glibc=$2
max_glibcxx=$3
symbols=$(objdump -T "$file")
# The highest version of the family $1 ("GLIBC" or "GLIBCXX") that a symbol needs.
highest() {
  printf '%s\n' "$symbols" | grep -o "$1_[0-9][0-9.]*" | sed "s/^$1_//" | sort -V | tail -n 1
}
bad=0
check() {  # check FAMILY HIGHEST-ALLOWED
  found=$(highest "$1")
  echo "$1: the highest version needed is $found (at most $2 allowed)"
  if [ -z "$found" ]; then
    echo "no $1 symbol version read from $file" >&2; bad=1
  elif [ "$(printf '%s\n%s\n' "$found" "$2" | sort -V | tail -n 1)" != "$2" ]; then
    echo "$file needs $1_$found, newer than $1_$2:" >&2
    printf '%s\n' "$symbols" | grep "$1_$found" >&2
    bad=1
  fi
}
check GLIBC "$max_glibc"
check GLIBCXX "$max_glibcxx"
exit $bad
