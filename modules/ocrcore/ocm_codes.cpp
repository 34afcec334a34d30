// modules/ocrcore/ocm_codes.cpp: Unicode characters into the national code sets the engines
// answer in. The tables are the library's converters (pdf/ccv.cpp) read backwards, so that every
// code an engine writes turns back into the character it recognised. Characters a set lacks are
// first folded (typographic quotes and dashes, ligatures, the variants Windows code pages map
// differently), then written as the set's substitute mark.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "modules/ocrcore/ocm.h"
#include "modules/ocrcore/ocm_internal.h"
#include "pdf/ccv.h"

namespace {

struct Pair {
  uint32_t ucs;
  uint16_t code;
};
using Table = std::vector<Pair>;

void add(Table& t, int32_t rc, uint32_t ucs, uint32_t code) {
  if (rc == CCV_OK && ucs != 0) t.push_back(Pair{ucs, static_cast<uint16_t>(code)});
}

template <class Convert>
void addCode(Table& t, uint32_t code, Convert toUcs) {
  uint32_t u = 0;
  const int32_t rc = toUcs(code, &u);  // before u is read
  add(t, rc, u, code);
}

// Single-byte parts: printable ASCII, then the upper half from the converter.
Table singleByte(int32_t (*toUcs)(uint32_t, uint32_t*)) {
  Table t;
  for (uint32_t c = 0x20; c < 0x7F; ++c) t.push_back(Pair{c, static_cast<uint16_t>(c)});
  for (uint32_t c = 0xA0; c < 0x100; ++c) addCode(t, c, toUcs);
  return t;
}

int32_t latin1(uint32_t c, uint32_t* u) { return CCV_iso8859_1ToUcs(c, u); }

Table doubleByte(int32_t (*toUcs)(uint32_t, uint32_t*, uint8_t), uint32_t leadFirst,
                 uint32_t leadLast, uint32_t trailFirst, uint32_t trailLast, bool lowTrails) {
  Table t;
  auto convert = [toUcs](uint32_t code, uint32_t* u) { return toUcs(code, u, 0); };
  for (uint32_t lead = leadFirst; lead <= leadLast; ++lead) {
    if (lowTrails)
      for (uint32_t trail = 0x40; trail < 0x7F; ++trail) addCode(t, lead * 256 + trail, convert);
    for (uint32_t trail = trailFirst; trail <= trailLast; ++trail) addCode(t, lead * 256 + trail, convert);
  }
  return t;
}

Table build(OCM_CODESET set) {
  switch (set) {
    case OCM_ISO8859_1: return singleByte(latin1);
    case OCM_ISO8859_2: return singleByte(CCV_iso8859_2ToUcs);
    case OCM_ISO8859_4: return singleByte(CCV_iso8859_4ToUcs);
    case OCM_ISO8859_5: return singleByte(CCV_iso8859_5ToUcs);
    case OCM_ISO8859_7: return singleByte(CCV_iso8859_7ToUcs);
    case OCM_ISO8859_9: return singleByte(CCV_iso8859_9ToUcs);
    case OCM_JIS: return doubleByte(CCV_jisToUcs, 0x21, 0x7E, 0x21, 0x7E, false);
    case OCM_GB2312: return doubleByte(CCV_gbToUcs, 0xA1, 0xF7, 0xA1, 0xFE, false);
    case OCM_BIG5: return doubleByte(CCV_big5ToUcs, 0xA1, 0xF9, 0xA1, 0xFE, true);
    case OCM_KSX1001: return doubleByte(CCV_ksToUcs, 0xA1, 0xFD, 0xA1, 0xFE, false);
    default: return {};
  }
}

// Sorted by character; of two codes for one character the lower (the standard's own row
// before a vendor's duplicate) is kept.
const Table& table(OCM_CODESET set) {
  static std::array<Table, OCM_CODESET_COUNT> tables;
  static std::array<bool, OCM_CODESET_COUNT> built{};
  if (!built[set]) {
    Table t = build(set);
    std::stable_sort(t.begin(), t.end(), [](const Pair& a, const Pair& b) {
      return a.ucs != b.ucs ? a.ucs < b.ucs : a.code < b.code;
    });
    t.erase(std::unique(t.begin(), t.end(), [](const Pair& a, const Pair& b) { return a.ucs == b.ucs; }),
            t.end());
    tables[set] = std::move(t);
    built[set] = true;
  }
  return tables[set];
}

bool isDoubleByte(OCM_CODESET set) { return set >= OCM_JIS; }

// Characters that one set spells with another code point (the first that the set has wins).
struct Variant {
  uint32_t ucs;
  uint32_t alternative;
};
constexpr Variant kVariants[] = {
    {0x301C, 0xFF5E}, {0xFF5E, 0x301C}, {0x2014, 0x2015}, {0x2015, 0x2014}, {0x2212, 0xFF0D},
    {0x00B7, 0x30FB}, {0x30FB, 0x00B7}, {0x2016, 0x2225}, {0x2225, 0x2016}, {0x00A2, 0xFFE0},
    {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}, {0x00A5, 0xFFE5}, {0x00A6, 0xFFE4},
};

// Folds to ASCII for the characters a set lacks (up to three characters).
struct Fold {
  uint32_t ucs;
  const char* ascii;
};
constexpr Fold kFolds[] = {
    {0x2018, "'"},  {0x2019, "'"},   {0x201A, ","},   {0x201B, "'"},   {0x2032, "'"},
    {0x201C, "\""}, {0x201D, "\""},  {0x201E, "\""},  {0x201F, "\""},  {0x2033, "\""},
    {0x2010, "-"},  {0x2011, "-"},   {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},
    {0x2015, "-"},  {0x2212, "-"},   {0x2026, "..."}, {0x2022, "*"},   {0x00A0, " "},
    {0xFB00, "ff"}, {0xFB01, "fi"},  {0xFB02, "fl"},  {0xFB03, "ffi"}, {0xFB04, "ffl"},
    {0x2039, "<"},  {0x203A, ">"},   {0x00AB, "\""},  {0x00BB, "\""},  {0x2044, "/"},
    {0x0153, "oe"}, {0x0152, "OE"},  // French; not in ISO 8859-1
};

constexpr uint32_t kSubstituteMark = 0x3013;  // the geta mark, the CJK sets' "no such character"

}  // namespace

bool OCM_encode(OCM_CODESET set, uint32_t ucs, uint16_t* code) {
  if (set >= OCM_CODESET_COUNT || !code) return false;
  // The double-byte sets hold ASCII as full-width forms.
  if (isDoubleByte(set)) {
    if (ucs == 0x20) ucs = 0x3000;
    else if (ucs > 0x20 && ucs < 0x7F) ucs += 0xFF00 - 0x20;
  }
  const Table& t = table(set);
  auto it = std::lower_bound(t.begin(), t.end(), ucs, [](const Pair& p, uint32_t u) { return p.ucs < u; });
  if (it == t.end() || it->ucs != ucs) return false;
  *code = it->code;
  return true;
}

uint32_t OCM_encodeFolded(OCM_CODESET set, uint32_t ucs, uint16_t* codes, uint32_t max) {
  if (max == 0) return 0;
  if (OCM_encode(set, ucs, codes)) return 1;
  for (const Variant& v : kVariants)
    if (v.ucs == ucs && OCM_encode(set, v.alternative, codes)) return 1;
  for (const Fold& f : kFolds) {
    if (f.ucs != ucs) continue;
    uint32_t n = 0;
    for (const char* a = f.ascii; *a && n < max; ++a)
      if (OCM_encode(set, static_cast<uint8_t>(*a), codes + n)) ++n;
    if (n > 0) return n;
  }
  if (OCM_encode(set, kSubstituteMark, codes)) return 1;
  return OCM_encode(set, '?', codes) ? 1 : 0;
}

bool OCM_codeSetOfGroup(uint32_t group, OCM_CODESET* set) {
  constexpr std::pair<uint32_t, OCM_CODESET> kGroups[] = {
      {1, OCM_ISO8859_1}, {2, OCM_ISO8859_2}, {4, OCM_ISO8859_4},
      {5, OCM_ISO8859_5}, {7, OCM_ISO8859_7}, {9, OCM_ISO8859_9},
  };
  for (const auto& g : kGroups)
    if (g.first == group) {
      *set = g.second;
      return true;
    }
  return false;
}
