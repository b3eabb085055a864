#!/bin/sh
# The plug-in is one file: it may load nothing beyond the system's own libraries.
#   check_dependencies.sh so  <file>  - ldd: the C and C++ runtimes, libm, libgcc_s and zlib
#   check_dependencies.sh dll <file>  - its import table: KERNEL32, the C runtime (msvcrt) and
#                                        USER32 for the File menu
# Prints what it found and fails on anything else, or when it found nothing at all.
set -eu
kind=$1
file=$2
case "$kind" in
  so)
    allowed='linux-vdso.so.1 libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libz.so.1 ld-linux-x86-64.so.2'
    found=$(ldd "$file" | awk '{ n = $1; sub(".*/", "", n); print n }') ;;
  dll)
    allowed='KERNEL32.dll msvcrt.dll USER32.dll'
    found=$(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print $3 }') ;;
  *) echo "usage: $0 so|dll <file>" >&2; exit 2 ;;
esac
echo "$found"
[ -n "$found" ] || { echo "no dependencies read from $file" >&2; exit 1; }
bad=0
for lib in $found; do
  case " $allowed " in
    *" $lib "*) ;;
    *) echo "unexpected dependency: $lib" >&2; bad=1 ;;
  esac
done
exit $bad
