// tests/jpeg/jpeg_strictness_test.cpp: what libjpeg refuses as fatal, the decoder refuses too, on
// the road that decodes a JPEG and on the one that keeps it after reading its header. Mutated
// files (seeded, so every run sees the same ones) of several shapes go to libjpeg (a full decode
// up to jpeg_finish_decompress) and to the glue; hand-made files pin the single rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "codec/jio.h"
#include "codec/jpeg_dec.h"
#include "jpeg_helpers.h"
#include "tests/support/libjpeg_verdict.h"

namespace {

using libjpegpeer::Verdict;

Verdict libjpegVerdict(const std::vector<uint8_t>& j) { return libjpegpeer::judge(j.data(), j.size()); }

// The glue's answer: 0 when the JPEG is taken. decode 0 is the road that keeps the file.
int32_t glueStatus(const std::vector<uint8_t>& j, uint32_t decode) {
  JPG_CTX* h = nullptr;
  if (JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h) != 0) return -102;
  IMGDESC img{};
  int32_t rc = -102;
  uint32_t w = 0, ht = 0;
  JPD_getSize(h, &w, &ht);
  if (static_cast<uint64_t>(w) * ht <= (1u << 22)) rc = JIO_readImage(h, &img, decode);
  std::free(img.pixels);
  JPD_close(h);
  return rc;
}

std::vector<uint8_t> cjpeg(const TestImage& img, const std::string& args) {
  std::string in = tempPath("strict.pnm"), out = tempPath("strict.jpg");
  std::string head = std::string(img.components == 3 ? "P6" : "P5") + "\n" +
                     std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  std::vector<uint8_t> pnm(head.begin(), head.end());
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      for (uint32_t c = 0; c < img.components; ++c)
        pnm.push_back(img.pixels[static_cast<size_t>(y) * img.stride + x * img.components +
                                 (img.components == 3 ? 2 - c : 0)]);
  writeFile(in, pnm);
  std::string err;
  std::vector<uint8_t> j;
  if (runCommand("cjpeg " + args + " " + in + " > " + out, &err) == 0) j = readFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return j;
}

// Offsets of the marker segments before the first scan's data, and where that data starts.
struct Layout {
  std::vector<size_t> segments;  // offset of each FF xx from the first after SOI
  size_t scanData = 0;
};
Layout layoutOf(const std::vector<uint8_t>& j) {
  Layout l;
  for (size_t p = 2; p + 4 <= j.size() && j[p] == 0xFF;) {
    l.segments.push_back(p);
    const size_t len = static_cast<size_t>(j[p + 2]) << 8 | j[p + 3];
    if (j[p + 1] == 0xDA) {
      l.scanData = p + 2 + len;
      break;
    }
    p += 2 + len;
  }
  return l;
}

std::vector<uint8_t> segmentAt(const std::vector<uint8_t>& j, size_t p) {
  const size_t len = static_cast<size_t>(j[p + 2]) << 8 | j[p + 3];
  return std::vector<uint8_t>(j.begin() + static_cast<long>(p),
                              j.begin() + static_cast<long>(std::min(j.size(), p + 2 + len)));
}

// One mutant of a seed: bytes changed in the headers or anywhere, segments repeated or moved
// behind the scan data, pieces cut out.
std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> j = seed;
  const Layout l = layoutOf(j);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  switch (rng() % 6) {
    case 0:  // header bytes
    case 1: {
      const size_t changes = 1 + pick(3);
      for (size_t i = 0; i < changes; ++i) j[2 + pick(l.scanData - 2)] = static_cast<uint8_t>(rng());
      break;
    }
    case 2:  // any byte, often an 0xFF to make markers
      for (size_t i = 0, n = 1 + pick(4); i < n; ++i)
        j[2 + pick(j.size() - 2)] = rng() % 2 ? 0xFF : static_cast<uint8_t>(rng());
      break;
    case 3: {  // a header segment (or SOI) repeated in front of another one
      std::vector<uint8_t> seg = rng() % 4 == 0 ? std::vector<uint8_t>{0xFF, 0xD8}
                                                : segmentAt(j, l.segments[pick(l.segments.size())]);
      const size_t at = l.segments[pick(l.segments.size())];
      j.insert(j.begin() + static_cast<long>(at), seg.begin(), seg.end());
      break;
    }
    case 4: {  // a segment (or SOI) after the scan data, before EOI
      std::vector<uint8_t> seg = rng() % 4 == 0 ? std::vector<uint8_t>{0xFF, 0xD8}
                                                : segmentAt(j, l.segments[pick(l.segments.size())]);
      j.insert(j.end() - 2, seg.begin(), seg.end());
      break;
    }
    default: {  // bytes cut out of the headers
      const size_t at = 2 + pick(l.scanData - 2), n = 1 + pick(6);
      j.erase(j.begin() + static_cast<long>(at),
              j.begin() + static_cast<long>(std::min(j.size() - 2, at + n)));
      break;
    }
  }
  return j;
}

struct Seed {
  const char* name;
  uint32_t width, height, components;
  const char* args;
};
const Seed SEEDS[] = {
    {"baseline420", 40, 24, 3, "-quality 80"},
    {"grey", 24, 17, 1, "-quality 75"},
    {"restart", 33, 20, 3, "-quality 80 -restart 1B"},
    {"progressive", 30, 22, 3, "-quality 80 -progressive"},
};

TEST(JpegStrictness, WhatLibjpegRefusesIsRefused) {
  std::mt19937 rng(37);
  int fatal = 0, missed = 0, cleanRefused = 0, clean = 0;
  std::string examples;
  for (const Seed& s : SEEDS) {
    std::vector<uint8_t> seed = cjpeg(makeImage(s.width, s.height, s.components, 4), s.args);
    ASSERT_FALSE(seed.empty()) << s.name;
    ASSERT_FALSE(libjpegVerdict(seed).fatal) << s.name;
    ASSERT_EQ(glueStatus(seed, 0), 0) << s.name;
    ASSERT_EQ(glueStatus(seed, 1), 0) << s.name;
    for (int n = 0; n < 350; ++n) {
      const std::vector<uint8_t> j = mutate(seed, rng);
      const Verdict v = libjpegVerdict(j);
      const int32_t kept = glueStatus(j, 0), decoded = glueStatus(j, 1);
      if (v.fatal) {
        ++fatal;
        if (kept == 0 || decoded == 0) {
          if (++missed <= 8)
            examples += std::string(s.name) + " #" + std::to_string(n) + " kept " +
                        std::to_string(kept) + " decoded " + std::to_string(decoded) + ": " + v.message + "\n";
        }
      } else if (v.warnings == 0) {
        ++clean;
        if (kept != 0) ++cleanRefused;
      }
    }
  }
  EXPECT_GT(fatal, 300);
  EXPECT_EQ(missed, 0) << missed << " of " << fatal << " fatal mutants taken, e.g.\n" << examples;
  // Files libjpeg reads without a word may still be refused: tables it supplies itself when
  // they are missing, frames whose sampling it takes and this decoder does not.
  RecordProperty("clean", clean);
  RecordProperty("cleanRefused", cleanRefused);
  std::printf("fatal %d, missed %d; clean %d, of which refused %d\n", fatal, missed, clean,
              cleanRefused);
}

// Status of a file through the open and the structure check: the first failure.
uint32_t structureStatus(const std::vector<uint8_t>& j) {
  JPG_CTX* h = nullptr;
  uint32_t r = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h);
  if (r) return r;
  r = JPD_checkStructure(h);
  JPD_close(h);
  return r;
}

std::vector<uint8_t> spliced(std::vector<uint8_t> j, size_t at, std::vector<uint8_t> bytes) {
  j.insert(j.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
  return j;
}

// Offset of the first segment with this marker (before the scan data).
size_t segmentOffset(const std::vector<uint8_t>& j, uint32_t marker) {
  for (size_t p : layoutOf(j).segments)
    if ((0xFF00u | j[p + 1]) == marker) return p;
  return 0;
}

// Rows where any refusal will do (the status names the first thing the cut spoils).
constexpr uint32_t kRefused = 1;

TEST(JpegStrictness, SingleRules) {
  const TestImage img = makeImage(16, 16, 3, 2);
  const std::vector<uint8_t> base = cjpeg(img, "-quality 80");
  const std::vector<uint8_t> prog = cjpeg(img, "-quality 80 -progressive");
  const std::vector<uint8_t> restart = cjpeg(makeImage(48, 32, 3, 2), "-quality 80 -restart 1B");
  std::vector<uint8_t> restartSkipped = restart;  // its RST1 made RST2 (six MCUs, five RSTs)
  for (size_t p = layoutOf(restart).scanData; p + 1 < restartSkipped.size(); ++p)
    if (restartSkipped[p] == 0xFF && restartSkipped[p + 1] == 0xD1) {
      restartSkipped[p + 1] = 0xD2;
      break;
    }
  ASSERT_EQ(structureStatus(base), 0u);
  ASSERT_EQ(structureStatus(prog), 0u);
  ASSERT_EQ(structureStatus(restart), 0u);
  const size_t dht = segmentOffset(base, 0xFFC4), sof = segmentOffset(base, 0xFFC0);
  const size_t sos = segmentOffset(base, 0xFFDA), eoi = base.size() - 2;
  const std::vector<uint8_t> sofBytes = segmentAt(base, sof), sosBytes = segmentAt(base, sos);
  // DHT segments of one table: class and id, 16 counts, the symbols.
  auto dhtSegment = [](uint8_t tc, std::vector<uint8_t> counts, std::vector<uint8_t> symbols) {
    std::vector<uint8_t> seg = {0xFF, 0xC4, 0, 0, tc};
    counts.resize(16);
    seg.insert(seg.end(), counts.begin(), counts.end());
    seg.insert(seg.end(), symbols.begin(), symbols.end());
    seg[2] = static_cast<uint8_t>((seg.size() - 2) >> 8);
    seg[3] = static_cast<uint8_t>(seg.size() - 2);
    return seg;
  };
  std::vector<uint8_t> wide = base;
  wide[sof + 7] = wide[sof + 8] = 0xFF;  // width 65,535
  std::vector<uint8_t> huge = base;  // 2,048 x 2,048 claimed by a 16 x 16 file's data
  huge[sof + 5] = huge[sof + 7] = 0x08;
  huge[sof + 6] = huge[sof + 8] = 0x00;
  std::vector<uint8_t> lossless = base;
  lossless[sof + 1] = 0xC3;
  std::vector<uint8_t> refine = prog;  // the first scan a DC refinement by two bits
  refine[segmentOffset(prog, 0xFFDA) + 4 + 1 + 2 * 3 + 2] = 0x20;
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t status;
  } cases[] = {
      {"secondSoi", spliced(base, 2, {0xFF, 0xD8}), JPG_E_BAD_DATA},
      {"eoiBeforeFrame", spliced(base, 2, {0xFF, 0xD9}), JPG_E_BAD_DATA},
      {"sofAfterScan", spliced(base, eoi, sofBytes), JPG_E_BAD_DATA},
      {"scanAfterOnlyScan", spliced(base, eoi, sosBytes), JPG_E_BAD_DATA},
      {"soiAfterScan", spliced(base, eoi, {0xFF, 0xD8}), JPG_E_BAD_DATA},
      {"unknownMarkerInData", spliced(base, sos + sosBytes.size() + 4, {0xFF, 0x4A}), kRefused},
      {"jpgExtension", spliced(base, 2, {0xFF, 0xF3, 0, 2}), JPG_E_BAD_DATA},
      {"sof7", spliced(base, 2, {0xFF, 0xC7, 0, 2}), JPG_E_BAD_DATA},
      {"allOnesCode", spliced(base, dht, dhtSegment(0x00, {2}, {0, 1})), JPG_E_BAD_DATA},
      {"tableClass2", spliced(base, dht, dhtSegment(0x20, {1}, {0})), JPG_E_BAD_DATA},
      {"dcSymbol16", spliced(base, sos, dhtSegment(0x00, {1, 1}, {16, 0})), JPG_E_BAD_DATA},
      {"refinementSkipsABit", refine, JPG_E_BAD_DATA},
      {"widerThanLibjpeg", wide, JPG_E_UNSUPPORTED},
      {"frameLargerThanItsData", huge, JPG_E_BAD_DATA},
      {"lossless", lossless, JPG_E_UNSUPPORTED},
      // A file that ends before its EOI: a reader would read past its data.
      {"cutInData", std::vector<uint8_t>(base.begin(), base.begin() + static_cast<long>(eoi - 20)), kRefused},
      {"cutInTablesAfterScan", spliced(base, eoi, {0xFF, 0xC4, 0x00, 0x40, 0x00}), kRefused},
      // What readers take, some with a warning about the data: tables and comments behind the
      // scan, bytes between the data and EOI, restart markers out of their cycle.
      {"tablesAfterScan", spliced(base, eoi, segmentAt(base, dht)), 0},
      {"commentAfterScan", spliced(base, eoi, {0xFF, 0xFE, 0, 3, 'x'}), 0},
      {"restartEachMcu", restart, 0},
      {"bytesBeforeEoi", spliced(base, eoi, {0x12, 0x34}), 0},
      {"restartOutOfCycle", restartSkipped, 0},
  };
  for (const auto& c : cases) {
    // A cut file has no EOI: its open skips the search, as the keep road's callers' files do.
    JPG_CTX* h = nullptr;
    uint32_t r = JPD_openMemory(c.data.data(), static_cast<int32_t>(c.data.size()), 2, &h);
    if (r == 0) {
      r = JPD_checkStructure(h);
      JPD_close(h);
    }
    if (c.status == kRefused) EXPECT_NE(r, 0u) << c.name;
    else EXPECT_EQ(r, c.status) << c.name;
  }
}

}  // namespace
