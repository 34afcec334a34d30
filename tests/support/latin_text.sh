# tests/support/latin_text.sh: sourced by the page generators of the tests. latinText SEED LINES
# prints LINES lines of 9 to 13 words drawn from a fixed list by a fixed generator, the same
# lines for the same seed on every machine.
words="the of and to in is that for it as was with be by on not he this are or his from at which
but have an they you were her she there one all we their been has when who will more no if out so
said what up its about into than them can only other new some could time these two may then do
first any my now such like our over man me even most made after also did many before must through
back years where much your way well down should because each just those people how too little
state good very make world still own see men work long get here between both life being under
never day same another know while last might us great old year off come since against go came
right used take three"
latinText() {  # seed lines
  echo $words | awk -v seed="$1" -v lines="$2" '{
    n = split($0, w, " "); s = seed
    for (l = 0; l < lines; ++l) {
      s = (s * 1103515245 + 12345) % 2147483648; k = 9 + s % 5; line = ""
      for (j = 0; j < k; ++j) {
        s = (s * 1103515245 + 12345) % 2147483648
        line = line (j ? " " : "") w[1 + int(s / 65536) % n]
      }
      print line
    }
  }'
}
