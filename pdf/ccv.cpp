// pdf/ccv.cpp: character-code converters: the table lookups of OCR codes to UCS-2, the full-width
// folds, JIS to Shift_JIS and the UTF-8 encoder. The text writers and the PDF text layer call them
// per recognised character; every table is constant data from pdf/ccv_tables.inc.
//
// Table shapes (u16 each, 0 = no character):
//   ISO 8859-2/-4/-5/-7   code - 160                                    96
//   ISO 8859-9            code - 208                                    48
//   JIS                   (row - 0x21) x 96 + (cell - 0x20)             94 x 96
//   KS, GB                (lead - 0xA1) x 96 + (trail - 0xA0)           93 x 96, 87 x 96
//   Big5 low / high       (lead - 0xA1) x 64 + (trail - 0x40), trails 0x40-0x7F
//                         (lead - 0xA1) x 96 + (trail - 0xA0), trails 0xA0-0xFF   89 x 64, 89 x 96
#include "pdf/ccv.h"

#include <array>
#include <cstddef>

namespace {
#include "pdf/ccv_tables.inc"

struct FoldPair {
  uint16_t code;
  uint8_t ascii;
};

// JIS row 0x21 symbols and their ASCII characters; the order is that of the full-width search
// table below, so 0x2121 (space) comes last.
inline constexpr FoldPair JIS_SYMBOLS[] = {
    {0x2124, ','}, {0x2125, '.'}, {0x2127, ':'}, {0x2128, ';'}, {0x2129, '?'}, {0x212A, '!'},
    {0x2130, '^'}, {0x2131, '~'}, {0x2132, '_'}, {0x213F, '/'}, {0x2143, '|'}, {0x2146, '`'},
    {0x2147, '\''}, {0x2149, '"'}, {0x214A, '('}, {0x214B, ')'}, {0x214E, '['}, {0x214F, ']'},
    {0x2150, '{'}, {0x2151, '}'}, {0x215C, '+'}, {0x215D, '-'}, {0x2161, '='}, {0x2163, '<'},
    {0x2164, '>'}, {0x216F, '\\'}, {0x2170, '$'}, {0x2173, '%'}, {0x2174, '#'}, {0x2175, '&'},
    {0x2176, '*'}, {0x2177, '@'}, {0x2121, ' '},
};
static_assert(std::size(JIS_SYMBOLS) == 33);

// Beside the row-0x21 table, the wave dash (U+FF5E in cp932) folds to the tilde too; the
// full-width search table keeps its 95 entries without it.
inline constexpr uint32_t JIS_WAVE_DASH = 0x2141;

inline constexpr FoldPair BIG5_ROW_A1[] = {
    {0xA140, ' '}, {0xA141, ','}, {0xA146, ';'}, {0xA147, ':'}, {0xA148, '?'}, {0xA149, '!'},
    {0xA14D, ','}, {0xA14F, '.'}, {0xA151, ';'}, {0xA152, ':'}, {0xA153, '?'}, {0xA154, '!'},
    {0xA15D, '('}, {0xA15E, ')'}, {0xA17E, '('}, {0xA17F, ')'}, {0xA1A0, '{'}, {0xA1A1, '}'},
    {0xA1A2, '['}, {0xA1A3, ']'}, {0xA1AD, '#'}, {0xA1AE, '&'}, {0xA1AF, '*'}, {0xA1CC, '#'},
    {0xA1CD, '&'}, {0xA1CE, '*'}, {0xA1CF, '+'}, {0xA1D0, '-'}, {0xA1D5, '<'}, {0xA1D6, '>'},
    {0xA1D7, '='}, {0xA1DE, '+'}, {0xA1DF, '-'}, {0xA1E0, '<'}, {0xA1E1, '>'}, {0xA1E2, '='},
    {0xA1FE, '/'},
};

inline constexpr FoldPair BIG5_ROW_A2[] = {
    {0xA240, '\\'}, {0xA241, '/'}, {0xA242, '\\'}, {0xA243, '$'}, {0xA248, '%'}, {0xA249, '@'},
    {0xA24C, '$'}, {0xA24D, '%'}, {0xA24E, '@'},
};

inline constexpr uint32_t BIG5_FOLD_TRAIL_FIRST = 0x40;
inline constexpr uint32_t BIG5_FOLD_TRAILS = 0xFE - 0x40 + 1;
using Big5FoldRow = std::array<uint8_t, BIG5_FOLD_TRAILS>;

constexpr Big5FoldRow big5FoldRow(const FoldPair* pairs, size_t count, bool digitsAndLetters) {
  Big5FoldRow row{};
  for (size_t i = 0; i < count; ++i) row[(pairs[i].code & 0xFF) - BIG5_FOLD_TRAIL_FIRST] = pairs[i].ascii;
  if (digitsAndLetters) {
    for (uint32_t i = 0; i < 10; ++i) row[0xAF + i - BIG5_FOLD_TRAIL_FIRST] = uint8_t('0' + i);
    for (uint32_t i = 0; i < 26; ++i) row[0xCF + i - BIG5_FOLD_TRAIL_FIRST] = uint8_t('A' + i);
    for (uint32_t i = 0; i < 22; ++i) row[0xE9 + i - BIG5_FOLD_TRAIL_FIRST] = uint8_t('a' + i);
  }
  return row;
}

inline constexpr Big5FoldRow BIG5_FOLD_A1 = big5FoldRow(BIG5_ROW_A1, std::size(BIG5_ROW_A1), false);
inline constexpr Big5FoldRow BIG5_FOLD_A2 = big5FoldRow(BIG5_ROW_A2, std::size(BIG5_ROW_A2), true);

// The full-width search table: capitals, small letters, digits, then the row-0x21 symbols.
inline constexpr size_t FULLWIDTH_ENTRIES = 95;
struct FullwidthTable {
  std::array<uint16_t, FULLWIDTH_ENTRIES> jis;
  std::array<uint8_t, FULLWIDTH_ENTRIES> ascii;
};

constexpr FullwidthTable fullwidthTable() {
  FullwidthTable t{};
  size_t n = 0;
  for (uint16_t i = 0; i < 26; ++i, ++n) t.jis[n] = 0x2341 + i, t.ascii[n] = uint8_t('A' + i);
  for (uint16_t i = 0; i < 26; ++i, ++n) t.jis[n] = 0x2361 + i, t.ascii[n] = uint8_t('a' + i);
  for (uint16_t i = 0; i < 10; ++i, ++n) t.jis[n] = 0x2330 + i, t.ascii[n] = uint8_t('0' + i);
  for (const FoldPair& p : JIS_SYMBOLS) t.jis[n] = p.code, t.ascii[n] = p.ascii, ++n;
  return t;
}
inline constexpr FullwidthTable FULLWIDTH = fullwidthTable();
static_assert(FULLWIDTH.jis[FULLWIDTH_ENTRIES - 1] == 0x2121);

int32_t answer(uint32_t value, uint32_t* ucs) {
  *ucs = value;
  return value ? CCV_OK : CCV_NO_CHAR;
}

int32_t iso8859Table(uint32_t code, uint32_t* ucs, const uint16_t* table, uint32_t first) {
  if (!ucs) return CCV_NULL_OUT;
  *ucs = 0;
  if (code >= 256) return CCV_NO_CHAR;
  *ucs = code < first ? code : table[code - first];
  return CCV_OK;  // a 0 entry is still a lookup that succeeded
}

// Lookup in a 96-cell-per-row table whose rows start at firstLead and cells at trail 0xA0.
int32_t euc96(uint32_t code, uint32_t* ucs, const uint16_t* table, uint32_t firstLead,
              uint32_t lastLead) {
  const uint32_t lead = code >> 8, trail = code & 0xFF;
  if (code > 0xFFFF || lead < firstLead || lead > lastLead || trail < 0xA0) return answer(0, ucs);
  return answer(table[(lead - firstLead) * 96 + (trail - 0xA0)], ucs);
}

// With the fold flag, a code that folds to ASCII answers that character (0 included).
bool foldedToAscii(uint32_t (*fold)(uint32_t), uint32_t code, uint8_t flags, uint32_t* ucs) {
  if (!(flags & CCV_FLAG_FOLD)) return false;
  const uint32_t folded = fold(code);
  if (folded >= 128) return false;
  *ucs = folded;
  return true;
}

}  // namespace

int32_t CCV_iso8859_1ToUcs(uint32_t code, uint32_t* ucs) {
  if (!ucs) return CCV_NULL_OUT;
  *ucs = code < 256 ? code : 0;
  return code < 256 ? CCV_OK : CCV_NO_CHAR;
}

int32_t CCV_iso8859_2ToUcs(uint32_t code, uint32_t* ucs) {
  return iso8859Table(code, ucs, CCV_TAB_ISO8859_2, 160);
}
int32_t CCV_iso8859_4ToUcs(uint32_t code, uint32_t* ucs) {
  return iso8859Table(code, ucs, CCV_TAB_ISO8859_4, 160);
}
int32_t CCV_iso8859_5ToUcs(uint32_t code, uint32_t* ucs) {
  return iso8859Table(code, ucs, CCV_TAB_ISO8859_5, 160);
}
int32_t CCV_iso8859_7ToUcs(uint32_t code, uint32_t* ucs) {
  return iso8859Table(code, ucs, CCV_TAB_ISO8859_7, 160);
}
int32_t CCV_iso8859_9ToUcs(uint32_t code, uint32_t* ucs) {
  return iso8859Table(code, ucs, CCV_TAB_ISO8859_9, 208);
}

int32_t CCV_jisToUcs(uint32_t code, uint32_t* ucs, uint8_t flags) {
  if (!ucs) return CCV_NULL_OUT;
  *ucs = 0;
  if (flags & CCV_FLAG_FOLD) {
    const uint32_t folded = CCV_foldJis(code);
    // A backslash stays with the table: in JIS text 0x216F is the yen sign.
    if (folded < 128 && folded != 0x5C) return answer(folded, ucs);
  }
  const uint32_t row = code >> 8, cell = code & 0xFF;
  if (code > 0xFFFF || row < 0x21 || row > 0x7E || cell < 0x20 || cell > 0x7F) return CCV_NO_CHAR;
  return answer(CCV_TAB_JIS[(row - 0x21) * 96 + (cell - 0x20)], ucs);
}

int32_t CCV_ksToUcs(uint32_t code, uint32_t* ucs, uint8_t flags) {
  if (!ucs) return CCV_NULL_OUT;
  if (foldedToAscii(CCV_foldKs, code, flags, ucs)) return CCV_OK;
  return euc96(code, ucs, CCV_TAB_KS, 0xA1, 0xFD);
}

int32_t CCV_gbToUcs(uint32_t code, uint32_t* ucs, uint8_t flags) {
  if (!ucs) return CCV_NULL_OUT;
  if (foldedToAscii(CCV_foldGb, code, flags, ucs)) return CCV_OK;
  return euc96(code, ucs, CCV_TAB_GB, 0xA1, 0xF7);
}

int32_t CCV_big5ToUcs(uint32_t code, uint32_t* ucs, uint8_t flags) {
  if (!ucs) return CCV_NULL_OUT;
  if (foldedToAscii(CCV_foldBig5, code, flags, ucs)) return CCV_OK;
  const uint32_t lead = code >> 8, trail = code & 0xFF;
  if (code > 0xFFFF || lead < 0xA1 || lead > 0xF9 || trail < 0x40) return answer(0, ucs);
  if (trail < 0x80) return answer(CCV_TAB_BIG5_LOW[(lead - 0xA1) * 64 + (trail - 0x40)], ucs);
  if (trail < 0xA0) return answer(0, ucs);
  return answer(CCV_TAB_BIG5_HIGH[(lead - 0xA1) * 96 + (trail - 0xA0)], ucs);
}

uint32_t CCV_foldJis(uint32_t code) {
  const uint32_t cell = code & 0xFF;
  if ((code >> 8) == 0x21) {
    if (code == JIS_WAVE_DASH) return '~';
    for (const FoldPair& p : JIS_SYMBOLS)
      if (p.code == code) return p.ascii;
    return code;
  }
  if ((code >> 8) == 0x23) {
    const bool alnum = (cell >= 0x30 && cell <= 0x39) || (cell >= 0x41 && cell <= 0x5A) ||
                       (cell >= 0x61 && cell <= 0x7A);
    return alnum ? cell : code;
  }
  return code;
}

uint32_t CCV_foldGb(uint32_t code) {
  if (code < 0xA100 || code > 0xA3FF) return code;
  const uint32_t cell = code & 0xFF;
  if ((code >> 8) == 0xA3) return (cell >= 0xA1 && cell <= 0xFE && code != 0xA3A4) ? cell - 128 : code;
  if (code == 0xA1A1) return ' ';
  if (code == 0xA1E7) return '$';
  if (code == 0xA1AB) return '~';
  return code;
}

uint32_t CCV_foldKs(uint32_t code) {
  if (code >= 0xA3FF) return code;
  if (code == 0xA1A1) return ' ';
  const uint32_t cell = code & 0xFF;
  if ((code >> 8) == 0xA3 && cell >= 0xA1 && cell <= 0xFD && code != 0xA3DC) return cell - 128;
  return code;
}

uint32_t CCV_foldBig5(uint32_t code) {
  if (code >= 0xA3B9) return code;
  if (code >= 0xA340 && code <= 0xA343) return 'w' + (code - 0xA340);
  const uint32_t lead = code >> 8, trail = code & 0xFF;
  if ((lead != 0xA1 && lead != 0xA2) || trail < BIG5_FOLD_TRAIL_FIRST || trail > 0xFE) return code;
  const Big5FoldRow& row = lead == 0xA1 ? BIG5_FOLD_A1 : BIG5_FOLD_A2;
  const uint8_t ascii = row[trail - BIG5_FOLD_TRAIL_FIRST];
  return ascii ? ascii : code;
}

uint16_t CCV_fullwidthToAscii(uint16_t* code) {
  if (!code) return 0;
  for (size_t i = FULLWIDTH_ENTRIES; i-- > 0;) {
    if (FULLWIDTH.jis[i] == *code) return *code = FULLWIDTH.ascii[i];
  }
  return *code;
}

uint16_t CCV_jisToSjis(uint16_t* code) {
  if (!code) return 0;
  const uint32_t row = *code >> 8, cell = *code & 0xFF;
  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return *code;
  const uint32_t i = (row - 0x21) / 2;
  const uint32_t lead = i < 31 ? i + 0x81 : i + 0xC1;
  uint32_t trail = (row & 1) ? cell + 0x1F : cell + 0x7D;
  if (trail >= 0x7F) ++trail;  // Shift_JIS trail bytes skip 0x7F
  return *code = uint16_t(lead << 8 | trail);
}

int32_t CCV_ucsToUtf8(uint32_t code, uint8_t* out, uint64_t capacity, uint64_t* position) {
  if (!position) return CCV_NULL_OUT;
  static constexpr uint32_t LIMITS[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000u};
  static constexpr uint8_t LEADS[] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  uint32_t n = 0;
  while (n < std::size(LIMITS) && code >= LIMITS[n]) ++n;
  if (n == std::size(LIMITS)) return CCV_NO_CHAR;
  ++n;  // byte count 1..6
  if (!out) {
    *position += n;
    return CCV_OK;
  }
  if (*position > capacity || capacity - *position < n) return CCV_NO_ROOM;
  uint8_t* p = out + *position;
  for (uint32_t i = n - 1; i > 0; --i, code >>= 6) p[i] = uint8_t(0x80 | (code & 0x3F));
  p[0] = uint8_t(LEADS[n - 1] | code);
  *position += n;
  return CCV_OK;
}
