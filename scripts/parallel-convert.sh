#!/usr/bin/env bash
# Converts a folder tree with GNU parallel, a file per job, on this machine or
# on many (every file conversion is independent of the others):
#
#   scripts/parallel-convert.sh SOURCE DEST FORMAT [parallel options...]
#
# e.g. `-j 8`, or `--sshloginfile hosts.txt` to spread the jobs over the
# machines listed there (they need the program, this script and both folders
# at the same paths, as on a shared file system). The destination tree is the
# one folder mode writes: sub-folder names lower case, file names as they
# are, the format's extension. Each failed file is listed at the end; the exit
# code is 1 when any failed, 0 when all converted.
#
# QDX_PROGRAM names the program (default: build/Ruzeve_zor beside this
# script's folder).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="${QDX_PROGRAM:-$here/../build/Ruzeve_zor}"

# One job: SOURCE DEST FORMAT RELATIVE-PATH.
if [ "${1:-}" = "--one" ]; then
  src="$2" dest="$3" fmt="$4" rel="$5"
  folder="$(dirname "$rel")"
  target="$dest"
  if [ "$folder" != "." ]; then target="$dest/$(printf '%s' "$folder" | tr '[:upper:]' '[:lower:]')"; fi
  mkdir -p "$target"
  name="$(basename "$rel")"
  exec "$program" "$src/$rel" "$target/${name%.*}" --OUTPUT="$fmt"
fi

if [ $# -lt 3 ]; then
  echo "usage: $0 SOURCE DEST FORMAT [parallel options...]" >&2
  exit 2
fi
src="$(cd "$1" && pwd)"
mkdir -p "$2"
dest="$(cd "$2" && pwd)"
fmt="$3"
shift 3
joblog="$(mktemp)" list="$(mktemp)"
trap 'rm -f "$joblog" "$list"' EXIT

# Empty files are not reports, as in folder mode; names may hold any
# character but a newline.
(cd "$src" && find . -type f -iname '*.qdp' -size +0 -printf '%P\n' | LC_ALL=C sort) >"$list"
status=0
parallel --will-cite --keep-order --joblog "$joblog" "$@" \
  "$here/parallel-convert.sh" --one "$src" "$dest" "$fmt" {} <"$list" || status=$?
# The job log's first column is the job's line in the list, the seventh its
# exit code, the eighth the signal that stopped it.
failed="$(awk -F'\t' 'NR > 1 && ($7 != 0 || $8 != 0) { print $1 }' "$joblog" | sort -n |
  while read -r n; do sed -n "${n}p" "$list"; done)"
if [ -n "$failed" ]; then
  echo "Failed:" >&2
  printf '%s\n' "$failed" | sed 's/^/  /' >&2
  exit 1
fi
exit $((status == 0 ? 0 : 1))
