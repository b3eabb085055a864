# shellcheck shell=bash
# Sourced by the scripts that configure the test builds: where the test corpus is, and a check
# that a run left it, and the shared files around it, exactly as they were.
#
# The corpus holds files that other programs wrote (DAWproject archives, REAPER projects,
# presets, the format's schemas), which the tests read in place: the folder $VB_CORPUS_DIR, or
# by default shared/corpus beside the checkout. Source this file before changing folder: it
# makes a relative VB_CORPUS_DIR absolute (from the folder the script was started in) and
# exports it, so the scripts it starts find the same folder.
#   vb_corpus_dir     the corpus folder, for -DVB_CORPUS_DIR
#   vb_guard_shared   lists the watched folder (the corpus that VB_CORPUS_DIR names, or else the
#                     whole shared folder beside the checkout: paths, sizes, modification times)
#                     now and again when the script exits, and then fails the script, naming
#                     every path that is new, changed or gone

vb_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -n "${VB_CORPUS_DIR:-}" ]; then
  vb_given_corpus=$VB_CORPUS_DIR
  VB_CORPUS_DIR=$(cd "$vb_given_corpus" 2>/dev/null && pwd) || {
    echo "VB_CORPUS_DIR=$vb_given_corpus is no folder" >&2; exit 1; }
  export VB_CORPUS_DIR
  vb_shared_dir=$VB_CORPUS_DIR
else
  vb_shared_dir=$(dirname "$vb_root")/shared
fi

vb_corpus_dir() { echo "${VB_CORPUS_DIR:-$vb_shared_dir/corpus}"; }

# One line for each file and folder: its path below the watched folder ("." for the folder
# itself), type, size and modification time.
vb_shared_listing() {
  [ -d "$vb_shared_dir" ] || return 0
  find "$vb_shared_dir" -printf '%P\t%y\t%s\t%T@\n' | awk -F'\t' -v OFS='\t' '$1 == "" { $1 = "." } 1' |
    LC_ALL=C sort
}

vb_shared_unchanged() {  # vb_shared_unchanged LISTING (an earlier vb_shared_listing)
  local report
  report=$(vb_shared_listing | awk -F'\t' -v before="$1" '
    BEGIN { while ((getline line < before) > 0) { split(line, f, "\t"); was[f[1]] = line } }
    { if (!($1 in was)) print "new:     " $1; else if (was[$1] != $0) print "changed: " $1
      delete was[$1] }
    END { for (p in was) print "gone:    " p }' | LC_ALL=C sort -k2)
  [ -z "$report" ] && return 0
  echo "The run changed files in $vb_shared_dir, which tests must only read:" >&2
  printf '%s\n' "$report" | sed 's/^/  /' >&2
  return 1
}

vb_guard_shared() {
  vb_shared_before=$(mktemp "${TMPDIR:-/tmp}/vb-shared.XXXXXX")
  vb_shared_listing > "$vb_shared_before"
  trap _vb_shared_check EXIT
}

_vb_shared_check() {
  local status=$?
  vb_shared_unchanged "$vb_shared_before" || status=1
  rm -f "$vb_shared_before"
  exit "$status"
}
