#!/usr/bin/env bash
# tests/skew/make_pages.sh: makes the skew detector's test pages in the build dir. The eight CCITT
# pages of jbigkit-testdata (decoded by jbgtopbm) and text pages rendered by ImageMagick with
# DejaVu fonts, each rotated by ImageMagick; a list of them goes to manifest.txt as
# "name angle file" lines. Fails loudly when a tool, a font or a CCITT file is missing.
# Usage: make_pages.sh CONVERT JBGTOPBM OUTDIR
set -euo pipefail
convert=$1 jbgtopbm=$2 out=$3
die() { echo "make_pages.sh: $*" >&2; exit 1; }
[ -x "$convert" ] || die "ImageMagick convert not found ($convert): install imagemagick"
[ -x "$jbgtopbm" ] || die "jbgtopbm not found ($jbgtopbm): install jbigkit-bin"
ccitt=/usr/share/jbigkit-testdata
fonts=/usr/share/fonts/truetype/dejavu
[ -f "$ccitt/ccitt1.jbg" ] || die "$ccitt/ccitt1.jbg missing: install jbigkit-testdata"
[ -f "$fonts/DejaVuSerif.ttf" ] || die "$fonts/DejaVuSerif.ttf missing: install fonts-dejavu-core"
mkdir -p "$out"
[ -f "$out/manifest.txt" ] && exit 0
tmp=$(mktemp -d "$out/tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

for i in 1 2 3 4 5 6 7 8; do
  "$jbgtopbm" "$ccitt/ccitt$i.jbg" "$out/ccitt$i.pbm" || die "jbgtopbm failed on ccitt$i.jbg"
done

. "$(dirname "$0")/../support/latin_text.sh"
render() {  # name font points lines seed
  "$convert" -size 1700x2200 xc:white -density 200 -font "$fonts/$2" -pointsize "$3" \
    -annotate +150+200 "$(latinText "$5" "$4")" -threshold 50% "$out/$1.pbm" || die "rendering $1 failed"
}
render serif DejaVuSerif.ttf 10 60 1
render sans DejaVuSans.ttf 12 45 2
render mono DejaVuSansMono.ttf 9 60 3
"$convert" "$out/serif.pbm" -rotate 90 "$out/vertical.pbm" || die "turning the vertical page failed"

angles="-9.5 -6 -3 -1 -0.5 -0.2 0 0.2 0.5 1 3 6 9.5"
pages="ccitt1 ccitt2 ccitt3 ccitt4 ccitt5 ccitt6 ccitt7 ccitt8 serif sans mono vertical"
: > "$tmp/jobs"
: > "$tmp/manifest"
for p in $pages; do
  for a in $angles; do
    echo "$p $a $out/${p}_$a.pbm" >> "$tmp/manifest"
    echo "$out/$p.pbm $a $out/${p}_$a.pbm" >> "$tmp/jobs"
  done
done
for a in -12 12; do
  echo "serif $a $out/serif_$a.pbm" >> "$tmp/extra"
  echo "$out/serif.pbm $a $out/serif_$a.pbm" >> "$tmp/jobs"
done
# One rotation per job; ImageMagick's own threads are limited so that the jobs share the cores.
jobs=$(nproc 2>/dev/null || echo 4)
xargs -P "$jobs" -L 1 sh -c '"$0" -limit thread 1 "$1" -background white -rotate "$2" \
  -threshold 50% "$3"' "$convert" < "$tmp/jobs" || die "rotating the pages failed"
cat "$tmp/extra" >> "$tmp/manifest"
mv "$tmp/manifest" "$out/manifest.txt"
