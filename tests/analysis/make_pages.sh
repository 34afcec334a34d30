#!/usr/bin/env bash
# tests/analysis/make_pages.sh: the direction pages of the analysis tests, made in the build dir:
# text pages rendered by ImageMagick (Latin in DejaVu faces, Japanese and Chinese in Noto CJK
# faces) and the CCITT text pages of jbigkit-testdata, each upright and turned by ImageMagick by
# 90, 180 and 270 degrees; "name script turn file" lines go to manifest.txt (turn: ImageMagick's,
# clockwise). "small" makes the handful the CI tests use, "full" the sweep's set.
# Usage: make_pages.sh CONVERT JBGTOPBM OUTDIR small|full
set -euo pipefail
convert=$1 jbgtopbm=$2 out=$3 set=$4
die() { echo "make_pages.sh: $*" >&2; exit 1; }
[ -x "$convert" ] || die "ImageMagick convert not found ($convert): install imagemagick"
[ -x "$jbgtopbm" ] || die "jbgtopbm not found ($jbgtopbm): install jbigkit-bin"
ccitt=/usr/share/jbigkit-testdata
dejavu=/usr/share/fonts/truetype/dejavu
[ -f "$ccitt/ccitt1.jbg" ] || die "$ccitt/ccitt1.jbg missing: install jbigkit-testdata"
[ -f "$dejavu/DejaVuSerif.ttf" ] || die "DejaVu fonts missing: install fonts-dejavu-core"
"$convert" -list font | grep -q "Noto-Sans-CJK-JP" || die "Noto CJK fonts missing: install fonts-noto-cjk"
mkdir -p "$out"
[ -f "$out/manifest.txt" ] && exit 0
tmp=$(mktemp -d "$out/tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../support/latin_text.sh"
# Sentences of everyday prose, split on the ideographic full stop and drawn again in a fixed order.
japanese="今日は朝から雨が降っていたので、家で本を読みながら静かに過ごしました。午後になると空が明る
くなり、近くの公園まで散歩に出かけることにしました。公園では子供たちが元気に遊んでいて、大人たちは
ベンチに座って話をしていました。帰り道に小さな店でパンと牛乳を買い、夕食の準備を始めました。駅の前
には新しい図書館ができて、週末になると多くの人が集まります。私は毎朝七時に起きて、電車で会社へ行き
ます。友達と一緒に山へ登った日のことを、今でもよく覚えています。この町には古い寺がいくつもあり、春
には桜を見に来る人でにぎわいます。母は料理が上手で、特に魚の煮物がおいしいです。明日は天気が良けれ
ば、海の近くまで自転車で行くつもりです。"
chinese="今天早上天气很好，我和朋友一起去图书馆看书。图书馆里有很多人，大家都在安静地学习。中午我们
在附近的饭店吃了面条，然后去公园散步。公园里的花开得很漂亮，很多老人在那里打太极拳。下午我回到家里
给妈妈打了一个电话。她说家里一切都好，让我注意身体。晚上我做了几个菜，和室友一起吃饭聊天。明天我要
早点起床，因为学校有一个重要的考试。这个城市的交通很方便，地铁可以到达每一个地方。周末的时候我喜欢
骑自行车去河边看风景。"
cjkText() {  # text seed lines chars-per-line; every character of the texts is 3 bytes of UTF-8
  printf '%s' "$1" | tr -d '\n' | LC_ALL=C awk -v seed="$2" -v lines="$3" -v per="$4" '{
      n = int(length($0) / 3); i = seed % n; line = ""; made = 0; k = 0
      while (made < lines) {
        line = line substr($0, 3 * i + 1, 3); i = (i + 1) % n
        if (++k == per) { print line; line = ""; k = 0; ++made }
      }
    }'
}
render() {  # name font points text
  "$convert" -size 1700x2200 xc:white -density 200 -font "$2" -pointsize "$3" \
    -annotate +150+200 "$4" -threshold 50% "$tmp/$1.pbm" || die "rendering $1 failed"
}
addPage() {  # name script file
  mv "$2" "$out/$1.pbm" 2>/dev/null || cp "$2" "$out/$1.pbm"
  echo "$1 $3 0 $out/$1.pbm" >> "$tmp/manifest"
  for t in 90 180 270; do
    echo "$1 $3 $t $out/${1}_$t.pbm" >> "$tmp/manifest"
    echo "$out/$1.pbm $t $out/${1}_$t.pbm" >> "$tmp/jobs"
  done
}
: > "$tmp/jobs"
: > "$tmp/manifest"

latinFaces="DejaVuSerif DejaVuSans DejaVuSansMono DejaVuSerif-Bold DejaVuSans-Oblique DejaVuSansCondensed"
jpFaces="Noto-Sans-CJK-JP Noto-Serif-CJK-JP Noto-Sans-CJK-JP-Bold"
scFaces="Noto-Sans-CJK-SC Noto-Serif-CJK-SC Noto-Sans-CJK-SC-Bold"
cjkSizes="11 14 18"
ccittPages="1 4 5 7"
if [ "$set" = small ]; then
  latinFaces="DejaVuSerif"; jpFaces="Noto-Sans-CJK-JP"; scFaces=""; ccittPages="4"
fi
seed=1
for f in $latinFaces; do
  for p in 10 12 14; do
    [ "$set" = small ] && [ "$p" != 12 ] && continue
    render "latin_${f}_$p" "$dejavu/$f.ttf" "$p" "$(latinText $seed $((480 / p)))"
    addPage "latin_${f}_$p" "$tmp/latin_${f}_$p.pbm" latin
    seed=$((seed + 1))
  done
done
cjkPages() {  # script text faces
  for f in $3; do
    for p in $cjkSizes; do
      [ "$set" = small ] && [ "$p" != 14 ] && continue
      render "$1_${f}_$p" "$f" "$p" "$(cjkText "$2" $seed $((500 / p)) $((520 / p)))"
      addPage "$1_${f}_$p" "$tmp/$1_${f}_$p.pbm" "$1"
      seed=$((seed + 7))
    done
  done
}
cjkPages ja "$japanese" "$jpFaces"
cjkPages zh "$chinese" "$scFaces"
for i in $ccittPages; do
  "$jbgtopbm" "$ccitt/ccitt$i.jbg" "$tmp/ccitt$i.pbm" || die "jbgtopbm failed on ccitt$i.jbg"
  script=latin
  [ "$i" = 7 ] && script=ja
  addPage "ccitt$i" "$tmp/ccitt$i.pbm" $script
done
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 4 ] && jobs=4
xargs -P "$jobs" -L 1 sh -c '"$0" -limit thread 1 "$1" -rotate "$2" "$3"' "$convert" \
  < "$tmp/jobs" || die "turning the pages failed"
mv "$tmp/manifest" "$out/manifest.txt"
