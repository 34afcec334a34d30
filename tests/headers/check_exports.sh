#!/bin/sh
# tests/headers/check_exports.sh LIB MAP: the dynamic symbols that LIB defines are exactly the
# names listed as global in the version script MAP.
set -eu
lib=$1
map=$2
tmp=${TMPDIR:-/tmp}/moxcv2_exports.$$
trap 'rm -f "$tmp".*' EXIT
nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v '^_init$\|^_fini$' | sort -u > "$tmp.have"
sed -n '/global:/,/local:/p' "$map" | grep -v 'global:\|local:' | tr ';' '\n' | tr -d ' ' |
  grep -v '^$' | sort -u > "$tmp.want"
if ! diff "$tmp.want" "$tmp.have"; then
  echo "exported names differ from $map (< only in the map, > only in the library)"
  exit 1
fi
echo "$(wc -l < "$tmp.have") names exported"
