// tests/pagerec/pagerec_test.cpp: filling page records: the start, rotation codes, image parts
// (formats, compressions, palettes, file sources), DAOF parts, the OCR-result preconditions,
// turning regions with the page, and the bounded readers the writers use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/pagerec.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "records.h"

namespace {

// Checks page records byte by byte: a test starts a record with PREC_init, adds image or DAOF
// parts, then reads fields at fixed offsets. The layout relied on is a 32-byte file head, a page
// header at 32, three 16-byte slots at 48, 64 and 80, and parts from 96 on. The used size at
// offset 8 tells where the next part goes, so a part's offset follows from the order of the calls.
// Refused calls are checked by return code and, in several tests, by comparing the buffer with a
// copy taken before. Later tests damage single fields of a good record to reach the checks of the
// OCR entry, the turning code and the bounded readers.
constexpr uint8_t kRows[4] = {0xAA, 0x55, 0xFF, 0x00};

// The 32 is the offset of the first page header, so slot s starts at 48 + 16 * s. In a slot the
// part kind is at +0, the slot type at +4 and the part offset at +12.
uint8_t* slot(std::vector<uint8_t>& rec, uint32_t s) { return rec.data() + PREC_slotAt(32, s); }

// The result is 64 bytes: a 16-byte head and one 48-byte record for the page itself. DAOF_of gives
// a view of these bytes, so callers keep the vector in a variable while they use it.
std::vector<uint8_t> pageOnlyDaof(uint16_t w = 16, uint16_t h = 2) {
  std::vector<uint8_t> d(DAOF_PAGE_ONLY_BYTES);
  DAOF_writePageOnly(d.data(), d.size(), w, h, 200);
  return d;
}

TEST(PageRecord, GoldenRawOneBitPage) {
  const std::vector<uint8_t> rec = buildPage(kRows);
  EXPECT_EQ(rec, goldenRecord());
}

// The minimum of 96 is the 32-byte head, the 16-byte page header and three slots of 16 bytes.
TEST(PageRecord, StartNeedsNinetySixBytesAndAPlainMode) {
  std::vector<uint8_t> rec(96, 0xEE);
  EXPECT_EQ(PREC_init(rec.data(), 95, 0), -104);
  EXPECT_EQ(PREC_init(nullptr, 96, 0), -104);
  for (uint32_t mode : {1u, 5u, 0xFFFFu}) EXPECT_EQ(PREC_init(rec.data(), 96, mode), -104) << mode;
  for (uint32_t mode : {0u, 2u, 3u, 4u}) {
    ASSERT_EQ(PREC_init(rec.data(), 96, mode), 0);
    EXPECT_EQ(rdLe16(rec.data() + 40), mode);
  }
  ASSERT_EQ(PREC_init(rec.data(), 96, 0), 0);
  // The expected start is derived from the golden record: the used size drops from 124 to 96, and
  // slot 0 is zeroed and marked empty. Since rec was filled with 0xEE, a byte that PREC_init
  // leaves unwritten would show up in the comparison.
  std::vector<uint8_t> start(goldenRecord().begin(), goldenRecord().begin() + 96);
  wrLe32(start.data() + 8, 96);
  std::memset(start.data() + 48, 0, 16);
  wrLe32(start.data() + 52, PREC_SLOT_EMPTY);
  EXPECT_EQ(rec, start);
  // 96 bytes hold the start and nothing else.
  uint8_t data[4] = {1, 2, 3, 4};
  IMGDESC img = bilevelPage(data, 16, 2, 200);
  EXPECT_EQ(PREC_addImagePart(rec.data(), 96, &img, data, 4, 0, 0), -101);
  std::vector<uint8_t> d = pageOnlyDaof();
  EXPECT_EQ(PREC_putPart(rec.data(), 96, 2, d.data()), -101);
  // Both refusals for lack of room must come before any write, so the used size and the slots
  // still describe an empty page.
  EXPECT_EQ(rec, start);
}

TEST(PageRecord, RotationCodesAndRefusalOnceTextExists) {
  std::vector<uint8_t> rec(256);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
  // The cases share one record and depend on their order: 45 and 360 are refused and must leave
  // code 3, which the 270 case stored.
  const struct {
    uint32_t degrees;
    int32_t rc;
    uint8_t code;
  } cases[] = {{0, 0, 0}, {90, 0, 1}, {180, 0, 2}, {270, 0, 3}, {45, -104, 3}, {360, -104, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(PREC_setRotation(rec.data(), c.degrees), c.rc) << c.degrees;
    EXPECT_EQ(rec[42], c.code) << c.degrees;
  }
  std::vector<uint8_t> d = pageOnlyDaof();
  ASSERT_EQ(PREC_storeDaof(rec.data(), rec.size(), DAOF_of(d.data())), 0);
  EXPECT_EQ(PREC_setRotation(rec.data(), 90), 0);  // a DAOF without results turns with the page
  // The first DAOF goes into slot 2, and overwriting its kind word makes it look recognised
  // without running recognition. From then on 270 is refused with -112, while 0 is still accepted
  // and resets the stored code from 1 to 0.
  wrLe32(slot(rec, 2), PREC_PART_DAOF_OCR);
  EXPECT_EQ(PREC_setRotation(rec.data(), 270), -112);
  EXPECT_EQ(PREC_setRotation(rec.data(), 0), 0);
  EXPECT_EQ(rec[42], 0);
  wrLe32(slot(rec, 2), 7);  // a plain part of no known kind
  EXPECT_EQ(PREC_setRotation(rec.data(), 0), -115);
  // Offset 16 is the page count; the call works on records with a single page, so 2 is refused
  // with -104.
  wrLe32(rec.data() + 16, 2);
  EXPECT_EQ(PREC_setRotation(rec.data(), 0), -104);
}

// One row of the table below. paletteColours is what the caller asks for, paletteBytes what must
// end up in the part at four bytes per colour; a request of 0 stands for the full palette, 16
// colours (64 bytes) or 256 colours (1,024 bytes).
struct ImageCase {
  const char* name;
  uint32_t format;
  uint32_t paletteColours;
  uint16_t compression;
  uint32_t flags;
  uint32_t width;
  int32_t rc;
  uint32_t paletteBytes;  // when rc is 0
};

TEST(PageRecord, ImagePartFormatsCompressionsAndPalettes) {
  const ImageCase cases[] = {
      {"one bit raw", 33, 0, 0, 0, 8, 0, 0},
      {"one bit G4", 33, 0, 1, 0, 8, 0, 0},
      {"one bit JPEG", 33, 0, 3, 0, 8, -104, 0},
      {"grey JPEG", 8, 0, 3, 0, 8, 0, 0},
      {"grey G4", 8, 0, 1, 0, 8, -104, 0},
      {"colour Flate", 136, 0, 2, 0, 8, 0, 0},
      {"colour variant JPEG", 0x20088, 0, 3, 0, 8, 0, 0},
      {"four-bit palette of 0", 452, 0, 0, 0, 8, 0, 64},
      {"four-bit palette of 3", 452, 3, 2, 0, 8, 0, 12},
      {"four-bit palette of 17", 452, 17, 0, 0, 8, -104, 0},
      {"four-bit JPEG", 452, 0, 3, 0, 8, -104, 0},
      {"eight-bit palette of 0", 456, 0, 0, 0, 8, 0, 1024},
      {"unknown format", 99, 0, 0, 0, 8, -113, 0},
      {"compression 4", 33, 0, 4, 0, 8, -104, 0},
      {"location form", 33, 0, 0, 1, 16, -104, 0},
      {"width past 16 bits", 33, 0, 0, 0, 70000, -104, 0},
  };
  std::vector<uint8_t> palette(1024);
  // Neighbouring bytes differ, so a palette copied from the wrong position would not compare
  // equal.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
  uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const ImageCase& c : cases) {
    std::vector<uint8_t> rec(2048);
    ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
    // The copy is taken after PREC_init, so a refused case is compared with a valid empty page
    // over the whole buffer, not just its used bytes.
    const std::vector<uint8_t> before = rec;
    // bilevelPage supplies the size and resolution; the format and palette are then replaced for
    // the case. The ten data bytes are stored as given, whatever the width and format would need.
    IMGDESC img = bilevelPage(data, c.width, 1, 300);
    img.format = c.format;
    img.paletteColours = c.paletteColours;
    img.palette = palette.data();
    EXPECT_EQ(PREC_addImagePart(rec.data(), rec.size(), &img, data, 10, c.compression, c.flags),
              c.rc)
        << c.name;
    if (c.rc != 0) {
      EXPECT_EQ(rec, before) << c.name;
      continue;
    }
    const uint8_t* part = rec.data() + 96;
    // The part size counts its 24-byte header, the palette and the data, rounded up to 4. With no
    // palette 34 becomes 36; with three colours 24 + 12 + 10 = 46 becomes 48.
    const uint32_t size = (24 + c.paletteBytes + 10 + 3) & ~3u;
    EXPECT_EQ(rdLe32(part), size) << c.name;
    EXPECT_EQ(rdLe32(rec.data() + 8), 96 + size) << c.name;
    EXPECT_EQ(rdLe16(part + 14), c.compression) << c.name;
    // The field keeps the requested count, so a full palette is stored as 0 and a reader has to
    // derive its length from the format.
    EXPECT_EQ(rdLe16(part + 18), c.paletteColours) << c.name;
    EXPECT_EQ(std::memcmp(part + 24, palette.data(), c.paletteBytes), 0) << c.name;
    EXPECT_EQ(std::memcmp(part + 24 + c.paletteBytes, data, 10), 0) << c.name;
    EXPECT_EQ(part[24 + c.paletteBytes + 10], 0) << c.name;  // padding cleared
    EXPECT_EQ(PREC_checkImagePart(part, size), 0) << c.name;
  }
}

// A record started in mode 2 takes no image this way, and a mode-0 page takes one: the second call
// fails although slots 1 and 2 are still empty.
TEST(PageRecord, ImagePartSlotRulesAndFileSources) {
  std::vector<uint8_t> rec(512);
  uint8_t data[4] = {0xAA, 0x55, 0xFF, 0x00};
  IMGDESC img = bilevelPage(data, 16, 2, 200);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 2), 0);
  EXPECT_EQ(PREC_addImagePart(rec.data(), rec.size(), &img, data, 4, 0, 0), -115);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
  ASSERT_EQ(PREC_addImagePart(rec.data(), rec.size(), &img, data, 4, 0, 0), 0);
  EXPECT_EQ(PREC_addImagePart(rec.data(), rec.size(), &img, data, 4, 0, 0), -115);

  // Length 0: the data argument names a file whose bytes are copied in.
  const std::string path = tempPath("rows.bin");
  writeFile(path, {0xAA, 0x55, 0xFF, 0x00});
  std::vector<uint8_t> fromFile(256, 0xEE);
  ASSERT_EQ(PREC_init(fromFile.data(), fromFile.size(), 0), 0);
  ASSERT_EQ(PREC_addImagePart(fromFile.data(), fromFile.size(), &img,
                              const_cast<char*>(path.c_str()), 0, 0, 0),
            0);
  // The file gives the same record as the in-memory rows. The buffer began as 0xEE, so cutting it
  // to the used 124 bytes also shows that none of them was left unwritten.
  fromFile.resize(124);
  EXPECT_EQ(fromFile, goldenRecord());
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
  const std::string missing = tempPath("missing.bin");
  // A file left by an earlier run would make the open succeed, so it is removed first.
  std::remove(missing.c_str());
  EXPECT_EQ(PREC_addImagePart(rec.data(), rec.size(), &img, const_cast<char*>(missing.c_str()),
                              0, 0, 0),
            -111);
}

TEST(PageRecord, EncodedDataInsideTheBufferMovesDown) {
  // The encoders leave their output at 1,024 in the page buffer; the part takes it from there.
  std::vector<uint8_t> rec(2048, 0);
  std::vector<uint8_t> palette(1024, 0x11);
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  std::memcpy(rec.data() + 1024, data.data(), data.size());
  uint8_t px = 0;
  IMGDESC img = bilevelPage(&px, 30, 10, 100);
  img.format = MOXC_FMT_PALETTE8;
  img.palette = palette.data();
  // PREC_init writes just the first 96 bytes, so the encoded data already waiting at 1,024
  // survives it.
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
  ASSERT_EQ(PREC_addImagePart(rec.data(), rec.size(), &img, rec.data() + 1024, data.size(), 0, 0),
            0);
  // Source and target overlap: the data lies at 1,024 to 1,323 and belongs at 1,144 to 1,443,
  // while the palette fills 120 to 1,143. The data must therefore move before the palette is
  // written, which would destroy its first 120 bytes, and the move itself must cope with overlap.
  EXPECT_EQ(std::memcmp(rec.data() + 96 + 24 + 1024, data.data(), data.size()), 0);
  EXPECT_EQ(std::memcmp(rec.data() + 96 + 24, palette.data(), palette.size()), 0);
}

TEST(PageRecord, DaofPartsAndTheirSlotRules) {
  std::vector<uint8_t> rec = buildPage(kRows, 512);
  // buildPage cuts its result to the used 124 bytes; growing it again gives room for more parts.
  rec.resize(512);
  std::vector<uint8_t> d = pageOnlyDaof();
  ASSERT_EQ(PREC_storeDaof(rec.data(), rec.size(), DAOF_of(d.data())), 0);
  EXPECT_EQ(rdLe32(slot(rec, 2) + 4), PREC_SLOT_PLAIN);
  // A part is appended at the old used size: the image ends at 124, so the first DAOF starts there
  // and the second at 124 + 64 = 188.
  EXPECT_EQ(rdLe32(slot(rec, 2) + 12), 124u);
  EXPECT_EQ(rdLe32(rec.data() + 8), 124u + 64);
  EXPECT_EQ(std::memcmp(rec.data() + 124, d.data(), 64), 0);
  // The next one takes the last empty slot left (1); then none is left.
  ASSERT_EQ(PREC_storeDaof(rec.data(), rec.size(), DAOF_of(d.data())), 0);
  EXPECT_EQ(rdLe32(slot(rec, 1) + 12), 188u);
  EXPECT_EQ(PREC_storeDaof(rec.data(), rec.size(), DAOF_of(d.data())), -115);

  // After recognition a second DAOF is refused.
  std::vector<uint8_t> r2 = buildPage(kRows, 512);
  r2.resize(512);
  ASSERT_EQ(PREC_storeDaof(r2.data(), r2.size(), DAOF_of(d.data())), 0);
  // Slot 1 is still empty here, so the refusal below comes from the results in slot 2 and not from
  // a lack of slots.
  wrLe32(slot(r2, 2), PREC_PART_DAOF_OCR);
  const std::vector<uint8_t> before = r2;
  EXPECT_EQ(PREC_storeDaof(r2.data(), r2.size(), DAOF_of(d.data())), -115);
  EXPECT_EQ(r2, before);

  // Odd-sized parts are padded to 4 with zeros; a part in place is not copied.
  std::vector<uint8_t> r3(256, 0xEE);
  ASSERT_EQ(PREC_init(r3.data(), r3.size(), 0), 0);
  // The part is laid down by hand where the next one belongs, with its size word set to 18.
  // PREC_putPart then has to register it, raise the used size by 20 and clear bytes 114 and 115,
  // which held 0xEE.
  wrLe32(r3.data() + 96, 18);
  EXPECT_EQ(PREC_putPart(r3.data(), r3.size(), 1, r3.data() + 96), 0);
  EXPECT_EQ(rdLe32(r3.data() + 8), 96u + 20);
  EXPECT_EQ(r3[114], 0);
  EXPECT_EQ(r3[115], 0);
  // Slot 3 is out of range because a page has slots 0 to 2; slot 1 is refused next because it was
  // filled just above.
  EXPECT_EQ(PREC_putPart(r3.data(), r3.size(), 3, r3.data() + 96), -115);
  EXPECT_EQ(PREC_putPart(r3.data(), r3.size(), 1, r3.data() + 96), -115);
}

TEST(PageRecord, OcrResultChecksBeforeAnyRecognition) {
  std::vector<uint8_t> rec = buildPage(kRows, 512);
  rec.resize(512);
  uint8_t px[4] = {};
  IMGDESC bilevel = bilevelPage(px, 16, 2, 200);
  // The record already uses 124 bytes, so a buffer size of 124 leaves no room for results.
  EXPECT_EQ(PREC_addOcrResult(rec.data(), 124, &bilevel), -101);
  std::vector<uint8_t> bad = rec;
  bad[0] = 1;
  EXPECT_EQ(PREC_addOcrResult(bad.data(), bad.size(), &bilevel), -104);
  bad = rec;
  wrLe16(bad.data() + 40, 1);
  EXPECT_EQ(PREC_addOcrResult(bad.data(), bad.size(), &bilevel), -104);
  // A plain part that holds results already breaks the slot rules.
  bad = rec;
  std::vector<uint8_t> d = pageOnlyDaof();
  ASSERT_EQ(PREC_storeDaof(bad.data(), bad.size(), DAOF_of(d.data())), 0);
  wrLe32(bad.data() + PREC_slotAt(32, 2), PREC_PART_DAOF_OCR);
  EXPECT_EQ(PREC_addOcrResult(bad.data(), bad.size(), &bilevel), -115);
  // No DAOF to extend and no empty slot to put one in.
  bad = rec;
  // Both free slots are made to point at the existing image at 96, so the record stays readable
  // but offers nowhere to put a DAOF.
  for (uint32_t s = 1; s < 3; ++s) {
    wrLe32(bad.data() + PREC_slotAt(32, s) + 4, PREC_SLOT_IMAGE);
    wrLe32(bad.data() + PREC_slotAt(32, s) + 12, 96);
  }
  EXPECT_EQ(PREC_addOcrResult(bad.data(), bad.size(), &bilevel), -1);
  // Turning for recognition: a DAOF is needed and only quarter turns exist.
  EXPECT_EQ(PREC_finishOcr(&bilevel, rec.data(), rec.size(), nullptr, 90), -104);
  EXPECT_EQ(PREC_finishOcr(&bilevel, rec.data(), rec.size(), DAOF_of(d.data()), 45), -104);
}

TEST(PageRecord, RecognitionNeverCutsAnImageBehindItsDaof) {
  // A DAOF in slot 2 that lies in front of the image part is not the record's last part: it
  // must not be grown in place, which would cut the image off.
  std::vector<uint8_t> rec(1024);
  ASSERT_EQ(PREC_init(rec.data(), rec.size(), 0), 0);
  std::vector<uint8_t> d = pageOnlyDaof();
  ASSERT_EQ(PREC_storeDaof(rec.data(), rec.size(), DAOF_of(d.data())), 0);
  uint8_t data[4] = {0xAA, 0x55, 0xFF, 0x00};
  IMGDESC img = bilevelPage(data, 16, 2, 200);
  ASSERT_EQ(PREC_addImagePart(rec.data(), rec.size(), &img, data, 4, 0, 0), 0);
  const uint32_t used = rdLe32(rec.data() + 8);
  // The DAOF takes 96 to 159, so the image part starts at 160. Its bytes are saved to compare
  // after the failed recognition.
  const std::vector<uint8_t> image(rec.begin() + 160, rec.begin() + used);
  // Recognition of a 16 x 2 page cannot succeed; whatever it answers, the image stays.
  EXPECT_NE(PREC_addOcrResult(rec.data(), rec.size(), &img), 0);
  // The used size may have grown, but a smaller one would drop the image's tail from the record.
  EXPECT_GE(rdLe32(rec.data() + 8), used);
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 160, rec.begin() + used), image);
  EXPECT_EQ(rdLe32(slot(rec, 0) + 12), 160u);
  EXPECT_EQ(rdLe32(slot(rec, 2) + 12), 96u);
}

// Builds a DAOF with a 16-byte head and 48-byte records. Each box needs six values: x, y, width,
// height, kind and the direction byte stored at +37. The tests put the page itself first, so
// record 1, at offset 64, is the first real region.
std::vector<uint8_t> daofWith(uint16_t w, uint16_t h, uint16_t ydpi,
                              const std::vector<std::vector<uint16_t>>& boxes) {
  const uint32_t n = static_cast<uint32_t>(boxes.size());
  std::vector<uint8_t> d(16 + 48 * n);
  wrLe32(d.data(), static_cast<uint32_t>(d.size()));
  wrLe16(d.data() + 4, static_cast<uint16_t>(n));
  wrLe16(d.data() + 6, w);
  wrLe16(d.data() + 8, h);
  wrLe16(d.data() + 10, 300);
  wrLe16(d.data() + 14, ydpi);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = d.data() + 16 + 48 * i;
    for (int f = 0; f < 5; ++f) wrLe16(r + 2 + 2 * f, boxes[i][f]);  // x y w h kind
    r[37] = static_cast<uint8_t>(boxes[i][5]);
  }
  return d;
}

TEST(PageRecord, RegionsTurnWithThePage) {
  struct Case {
    uint32_t degrees;
    std::vector<uint16_t> expect;  // x y w h direction of the text region
    uint16_t width, height, xdpi, ydpi;
  };
  // At 90 degrees the new x is the old y and the new y is page width - x - w, here 100 - 10 - 20 =
  // 70. At 270 the new x is page height - y - h, 50 - 5 - 8 = 37, and the new y is the old x.
  // Quarter turns also swap box sides, page sides and resolutions and change direction 1 to 2; 180
  // degrees keeps them.
  const Case cases[] = {
      {90, {5, 70, 8, 20, 2}, 50, 100, 150, 300},
      {180, {70, 37, 20, 8, 1}, 100, 50, 300, 150},
      {270, {37, 10, 8, 20, 2}, 50, 100, 150, 300},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d =
        daofWith(100, 50, 150, {{0, 0, 100, 50, 14, 0}, {10, 5, 20, 8, 1, 1}, {90, 0, 30, 60, 6, 0}});
    ASSERT_EQ(PREC_turnDaof(DAOF_of(d.data()), c.degrees), 0) << c.degrees;
    const uint8_t* text = d.data() + 64;
    for (int f = 0; f < 4; ++f) EXPECT_EQ(rdLe16(text + 2 + 2 * f), c.expect[f]) << c.degrees;
    EXPECT_EQ(text[37], c.expect[4]) << c.degrees;
    EXPECT_EQ(rdLe16(d.data() + 6), c.width);
    EXPECT_EQ(rdLe16(d.data() + 8), c.height);
    EXPECT_EQ(rdLe16(d.data() + 10), c.xdpi);
    EXPECT_EQ(rdLe16(d.data() + 14), c.ydpi);
  }
  // A rule reaching past the page edge (boxes are not cut to the page) stops at 0.
  std::vector<uint8_t> d = daofWith(100, 50, 0, {{0, 0, 100, 50, 14, 0}, {90, 0, 30, 60, 6, 0}});
  ASSERT_EQ(PREC_turnDaof(DAOF_of(d.data()), 90), 0);
  // The turned y would be 100 - 90 - 30 = -20, which stored in 16 bits would read back as 65,516.
  EXPECT_EQ(rdLe16(d.data() + 64 + 4), 0);
  EXPECT_EQ(rdLe16(d.data() + 10), 300);  // y resolution 0: nothing to swap
  EXPECT_EQ(PREC_turnDaof(DAOF_of(d.data()), 45), -104);
  // Three records need 16 + 3 * 48 = 160 bytes, but the DAOF says it has 112.
  wrLe16(d.data() + 4, 3);  // more records than the used size holds
  EXPECT_EQ(PREC_turnDaof(DAOF_of(d.data()), 90), -104);
}

// The walk hands out page header offsets. PREC_nextPage answers 1 for a page and 0 at the end,
// PREC_partAt answers 0 for a part and 1 for an empty slot, and both report damage as -1910.
TEST(PageRecord, BoundedPageWalk) {
  std::vector<uint8_t> rec = goldenRecord();
  PREC_PAGEWALK walk;
  ASSERT_EQ(PREC_beginPages(&walk, rec.data(), rec.size()), 0);
  uint32_t header = 0;
  ASSERT_EQ(PREC_nextPage(&walk, &header), 1);
  EXPECT_EQ(header, 32u);
  uint32_t kind, type, offset, bytes;
  EXPECT_EQ(PREC_partAt(&walk, header, 0, &kind, &type, &offset, &bytes), 0);
  EXPECT_EQ(offset, 96u);
  EXPECT_EQ(bytes, 28u);
  EXPECT_EQ(PREC_partAt(&walk, header, 1, &kind, &type, &offset, &bytes), 1);
  EXPECT_EQ(PREC_nextPage(&walk, &header), 0);

  EXPECT_EQ(PREC_beginPages(&walk, rec.data(), 123), -1910);  // used past the buffer
  std::vector<uint8_t> bad = rec;
  // Part sizes are not looked at while stepping through pages, so the walk still reaches the page
  // and the damage appears when the part is asked for.
  wrLe32(bad.data() + 96, 200);  // part larger than the record
  ASSERT_EQ(PREC_beginPages(&walk, bad.data(), bad.size()), 0);
  ASSERT_EQ(PREC_nextPage(&walk, &header), 1);
  EXPECT_EQ(PREC_partAt(&walk, header, 0, &kind, &type, &offset, &bytes), -1910);
  // Two pages promised, the chain pointing back at the first: the walk stops.
  bad = rec;
  wrLe32(bad.data() + 16, 2);
  // The page at 32 names itself as the next one. The first PREC_nextPage call already refuses it,
  // so a caller does not get a page from a looping chain.
  wrLe32(bad.data() + 36, 32);
  ASSERT_EQ(PREC_beginPages(&walk, bad.data(), bad.size()), 0);
  EXPECT_EQ(PREC_nextPage(&walk, &header), -1910);
  bad = rec;
  // A page has three slots, so a part count of 4 is refused before a slot is read.
  wrLe32(bad.data() + 32, 4);
  ASSERT_EQ(PREC_beginPages(&walk, bad.data(), bad.size()), 0);
  EXPECT_EQ(PREC_nextPage(&walk, &header), -1910);
}

TEST(PageRecord, ImagePartCheck) {
  const std::vector<uint8_t>& g = goldenRecord();
  std::vector<uint8_t> part(g.begin() + 96, g.end());
  EXPECT_EQ(PREC_checkImagePart(part.data(), part.size()), 0);
  // Each case overwrites one 16-bit field of a valid 28-byte part. For example, three rows of two
  // bytes need 6 data bytes where the part holds 4.
  const struct {
    const char* name;
    uint32_t at;
    uint16_t value;
  } cases[] = {{"location form", 4, 48}, {"bits 2", 10, 2},   {"compression 5", 14, 5},
               {"rows past data", 8, 3}, {"width 0", 6, 0},   {"palette of 1 bit", 16, 2}};
  for (const auto& c : cases) {
    std::vector<uint8_t> p = part;
    wrLe16(p.data() + c.at, c.value);
    EXPECT_EQ(PREC_checkImagePart(p.data(), p.size()), -1910) << c.name;
  }
  // One byte less than the 24-byte part header, so the fields cannot all be read.
  EXPECT_EQ(PREC_checkImagePart(part.data(), 23), -1910);
}

}  // namespace
