// tests/ocr/ocr_driver_test.cpp: the OCR engine drivers with scripted engines: engine choice,
// the first engine's half-size retry and vertical re-read, the second engine's reduced copies and
// windows, result blocks and their room, checks of engine answers, answer mapping, unbound slots,
// the half-size copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/job.h"
#include "interface/ocr.h"
#include "interface/ocr_engineresult.h"
#include "modules/ocrcore/ocm.h"
#include "layout/daof.h"
#include "tests/daof/daof_build.h"
#include "tests/ocr/fake_engines.h"

using fakes::Box;
using fakes::makeResult;
using fakes::Step;

namespace {

// A one-bit page of w x h (white) with its own rows.
struct TestPage {
  std::vector<uint8_t> bits;
  IMGDESC desc{};
  TestPage(uint32_t w, uint32_t h, uint32_t dpi = 300) {
    const uint32_t stride = (w + 7) / 8;
    bits.assign(static_cast<size_t>(stride) * h, 0);
    desc = IMGDESC{bits.data(), static_cast<int32_t>(stride), w, h, dpi, dpi, MOXC_FMT_BILEVEL, 0, 0, nullptr};
  }
};

struct Region {
  uint16_t x, y, w, h;
  uint8_t direction = 1;
  uint16_t kind = DAOF_KIND_TEXT;
};

// A page record with the regions as its children, then `room` spare bytes.
std::vector<uint8_t> daofOf(uint32_t w, uint32_t h, const std::vector<Region>& regions, uint32_t room = 1 << 16) {
  std::vector<TestRecord> recs{{DAOF_KIND_AREA, static_cast<uint16_t>(regions.size())}};
  recs[0].w = static_cast<uint16_t>(w), recs[0].h = static_cast<uint16_t>(h);
  for (const Region& r : regions) recs.push_back(TestRecord{r.kind, 0, 0, r.x, r.y, r.w, r.h});
  std::vector<uint8_t> d = buildDaof(recs);
  for (size_t i = 0; i < regions.size(); ++i) DAOF_record(d.data(), static_cast<uint32_t>(i + 1))[DAOF_R_TEXT_DIRECTION] = regions[i].direction;
  d.resize(d.size() + room, 0);
  return d;
}

uint8_t* rec(std::vector<uint8_t>& d, uint32_t i) { return DAOF_record(d.data(), i); }

// The engine result of the record's first block, or null.
const uint8_t* firstResult(std::vector<uint8_t>& d, uint32_t i) {
  const uint32_t block = rdLe32(rec(d, i) + DAOF_R_BLOCK);
  if (!block) return nullptr;
  return d.data() + rdLe32(d.data() + block + DAOF_B_BODY) + OCRE_IN_BODY;
}

std::vector<uint16_t> charBox(const uint8_t* r, uint32_t index) {
  const uint8_t* c = r + OCRE_charsStart(rdLe16(r + OCRE_LINES)) + index * OCRE_charBytes(rdLe16(r + OCRE_CANDIDATES));
  return {rdLe16(c), rdLe16(c + 2), rdLe16(c + 4), rdLe16(c + 6)};
}

// The image a scripted engine was handed, and the box on it.
void expectCall(const fakes::Call& c, uint32_t width, uint32_t height, uint32_t dpi, std::vector<int32_t> box) {
  EXPECT_EQ(c.width, width);
  EXPECT_EQ(c.height, height);
  EXPECT_EQ(c.dpi, dpi);
  EXPECT_EQ((std::vector<int32_t>{c.box[0], c.box[1], c.box[2], c.box[3]}), box);
}

std::vector<uint16_t> textBox(const uint8_t* r) {
  return {rdLe16(r + OCRE_BOX_X), rdLe16(r + OCRE_BOX_Y), rdLe16(r + OCRE_BOX_WIDTH), rdLe16(r + OCRE_BOX_HEIGHT)};
}

class OcrDriver : public ::testing::Test {
 protected:
  void SetUp() override { JOB_resetToLoaded(); }
  void TearDown() override {
    fakes::unbindFakes();
    JOB_resetToLoaded();
  }
  int32_t recognise(std::vector<uint8_t>& d, TestPage& p, uint64_t size = 0) {
    return OCR_recognisePage(reinterpret_cast<DAOF*>(d.data()), size ? size : d.size(), &p.desc, 0);
  }
};

}  // namespace

TEST_F(OcrDriver, PageChecks) {
  fakes::bindFakes(false, true, 0, 1);
  TestPage page(100, 100);
  std::vector<uint8_t> d = daofOf(100, 100, {{0, 0, 50, 20}});
  EXPECT_EQ(OCR_recognisePage(reinterpret_cast<DAOF*>(d.data()), d.size(), &page.desc, -1), 0);
  EXPECT_TRUE(fakes::g_second.calls.empty());
  IMGDESC grey = page.desc;
  grey.format = MOXC_FMT_GREY;
  EXPECT_EQ(OCR_recognisePage(reinterpret_cast<DAOF*>(d.data()), d.size(), &grey, 0), OCR_ERR_FORMAT);
  IMGDESC uneven = page.desc;
  uneven.ydpi = 200;
  EXPECT_EQ(OCR_recognisePage(reinterpret_cast<DAOF*>(d.data()), d.size(), &uneven, 0), OCR_ERR_FORMAT);
  EXPECT_EQ(recognise(d, page, DAOF_used(d.data())), OCR_ERR_ROOM);  // no byte beyond the DAOF
  std::vector<uint8_t> empty = daofOf(100, 100, {});
  wrLe16(empty.data() + DAOF_H_COUNT, 0);
  EXPECT_EQ(recognise(empty, page), OCR_ERR_NO_REGIONS);
  EXPECT_EQ(recognise(d, page), 0);
  EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);
}

// Both engines: the classifier's verdict; when it fails (here a region of width 0), every text
// region goes to the first engine. One engine: every region to it.
TEST_F(OcrDriver, EngineChoice) {
  TestPage page(200, 100);
  std::vector<uint8_t> d = daofOf(200, 100, {{10, 10, 80, 20}, {10, 40, 0, 20}, {10, 70, 80, 20}});
  fakes::bindFakes(true, true, 2, 1);
  EXPECT_EQ(recognise(d, page), 0);
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(rec(d, i)[DAOF_R_TEXT_ENGINE], 2) << i;
  EXPECT_TRUE(fakes::g_second.calls.empty());
  EXPECT_EQ(fakes::g_first.calls.size(), 3u);

  struct Case {
    bool first, second;
    uint8_t code1;
    uint16_t code2;
    uint8_t expected;
  } cases[] = {{false, true, 0, 16, 16}, {true, false, 4, 0, 4}};
  for (const Case& c : cases) {
    std::vector<uint8_t> e = daofOf(200, 100, {{10, 10, 80, 20}, {10, 40, 80, 20}});
    fakes::bindFakes(c.first, c.second, c.code1, c.code2);
    EXPECT_EQ(recognise(e, page), 0);
    EXPECT_EQ(rec(e, 1)[DAOF_R_TEXT_ENGINE], c.expected);
    EXPECT_EQ(rec(e, 2)[DAOF_R_TEXT_ENGINE], c.expected);
  }
}

// A vertical region read as one character is read again across and stays horizontal; when the
// reading across fails, the vertical reading stands.
TEST_F(OcrDriver, VerticalSingleCharacterReadAcross) {
  TestPage page(200, 200);
  for (int32_t again : {0, 3}) {
    std::vector<uint8_t> d = daofOf(200, 200, {{100, 10, 30, 150, 2}});
    fakes::bindFakes(true, false, 2, 0);
    fakes::g_first.steps.push_back(Step{0, makeResult({{Box{100, 10, 30, 30}}})});
    std::vector<uint8_t> across = makeResult({{Box{100, 10, 10, 10}, Box{100, 30, 10, 10}, Box{100, 50, 10, 10}}}, 'B');
    fakes::g_first.steps.push_back(Step{again, across});
    EXPECT_EQ(recognise(d, page), 0);
    ASSERT_EQ(fakes::g_first.calls.size(), 2u);
    EXPECT_EQ(fakes::g_first.calls[0].vertical, 1);
    EXPECT_EQ(fakes::g_first.calls[1].vertical, 0);
    const uint8_t* r = firstResult(d, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
    if (again == 0) {
      EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_DIRECTION], 1);
      EXPECT_EQ(rdLe16(r + OCRE_HEAD_BYTES + OCRR_L_CHARS), 3);
    } else {
      EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_DIRECTION], 2);
      EXPECT_EQ(rdLe16(r + OCRE_HEAD_BYTES + OCRR_L_CHARS), 1);
    }
  }
}

// A character box 178 pixels high sends the region to the half-size copy; its boxes come back
// doubled. When that reading fails, the first, valid result stands (it was not written over).
TEST_F(OcrDriver, HalfSizeRetry) {
  TestPage page(800, 600, 400);
  for (int32_t halfAnswer : {0, 5}) {
    std::vector<uint8_t> d = daofOf(800, 600, {{20, 30, 600, 400}});
    fakes::bindFakes(true, false, 3, 0);
    fakes::g_first.steps.push_back(Step{0, makeResult({{Box{20, 30, 100, 178}}}, 'F')});
    fakes::g_first.steps.push_back(Step{halfAnswer, makeResult({{Box{10, 15, 50, 89}, Box{70, 15, 40, 89}}}, 'H')});
    EXPECT_EQ(recognise(d, page), 0);
    ASSERT_EQ(fakes::g_first.calls.size(), 2u);
    expectCall(fakes::g_first.calls[1], 400, 300, 200, {10, 15, 300, 200});  // the half copy
    const uint8_t* r = firstResult(d, 1);
    ASSERT_NE(r, nullptr);
    const uint8_t* c = r + OCRE_charsStart(1);
    if (halfAnswer == 0) {
      EXPECT_EQ(rdLe16(r + OCRE_HEAD_BYTES + OCRR_L_CHARS), 2);
      EXPECT_EQ(charBox(r, 1), (std::vector<uint16_t>{140, 30, 80, 178}));
      EXPECT_EQ(textBox(r), (std::vector<uint16_t>{20, 30, 200, 178}));
      EXPECT_EQ(rdLe16(r + OCRE_HEAD_BYTES + OCRE_L_COORD), 30);
      EXPECT_EQ(rdLe16(c + OCRR_C_CANDIDATES), 'H');
    } else {
      EXPECT_EQ(rdLe16(r + OCRE_HEAD_BYTES + OCRR_L_CHARS), 1);
      EXPECT_EQ(charBox(r, 0), (std::vector<uint16_t>{20, 30, 100, 178}));
      EXPECT_EQ(rdLe16(c + OCRR_C_CANDIDATES), 'F');
    }
    EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
  }
  // -55 (too large for one reading) goes to the half copy as well; a second refusal fails the region.
  std::vector<uint8_t> d = daofOf(800, 600, {{20, 30, 600, 400}, {20, 450, 100, 40}});
  fakes::bindFakes(true, false, 3, 0);
  fakes::g_first.steps.push_back(Step{OCR_ENGINE_TOO_LARGE, {}});
  fakes::g_first.steps.push_back(Step{0, makeResult({{Box{10, 15, 10, 10}}})});
  fakes::g_first.steps.push_back(Step{OCR_ENGINE_TOO_LARGE, {}});
  fakes::g_first.steps.push_back(Step{OCR_ENGINE_TOO_LARGE, {}});
  EXPECT_EQ(recognise(d, page), 0);
  EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
  EXPECT_EQ(charBox(firstResult(d, 1), 0), (std::vector<uint16_t>{20, 30, 20, 20}));
  EXPECT_EQ(rec(d, 2)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_FAILED);
  EXPECT_EQ(rdLe32(rec(d, 2) + DAOF_R_BLOCK), 0u);
}

// Engine answers are outside data: a result that claims more bytes than its room, counts that
// walk past its bytes, or a box off the page fails the region and links nothing.
TEST_F(OcrDriver, EngineAnswersAreChecked) {
  TestPage page(300, 200);
  std::vector<uint8_t> good = makeResult({{Box{10, 10, 20, 20}}});
  std::vector<uint8_t> manyLines = good;
  wrLe16(manyLines.data() + OCRE_LINES, 40);
  std::vector<uint8_t> manyChars = good;
  wrLe16(manyChars.data() + OCRE_HEAD_BYTES + OCRR_L_CHARS, 9);
  std::vector<uint8_t> offPage = makeResult({{Box{290, 10, 20, 20}}});
  struct Case {
    const char* name;
    Step step;
  } cases[] = {
      {"more bytes than room", Step{0, good, uint64_t{1} << 40}},
      {"too few bytes", Step{0, good, 20}},
      {"lines past the bytes", Step{0, manyLines}},
      {"characters past the bytes", Step{0, manyChars}},
      {"box off the page", Step{0, offPage}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = daofOf(300, 200, {{0, 0, 300, 200}});
    fakes::bindFakes(true, false, 2, 0);
    fakes::g_first.steps.push_back(c.step);
    EXPECT_EQ(recognise(d, page), 0) << c.name;
    EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_FAILED) << c.name;
    EXPECT_EQ(rdLe32(rec(d, 1) + DAOF_R_BLOCK), 0u) << c.name;
    EXPECT_EQ(DAOF_used(d.data()), DAOF_recordsEnd(2)) << c.name;
  }
  // The second engine's answer is checked the same way, and its line count must agree.
  std::vector<uint8_t> d = daofOf(300, 200, {{0, 0, 300, 200}, {0, 0, 300, 200}});
  fakes::bindFakes(false, true, 0, 1);
  fakes::g_second.steps.push_back(Step{0, offPage});
  fakes::g_second.steps.push_back(Step{0, good, 12});
  EXPECT_EQ(recognise(d, page), 0);
  EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_FAILED);
  EXPECT_EQ(rec(d, 2)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_FAILED);
  EXPECT_EQ(DAOF_used(d.data()), DAOF_recordsEnd(3));
}

// Blocks are linked behind earlier blocks of the same record; a pass stops when fewer than 60
// bytes are left; a result that does not fit fails its region.
TEST_F(OcrDriver, BlocksAndRoom) {
  TestPage page(300, 200);
  std::vector<uint8_t> d = daofOf(300, 200, {{0, 0, 100, 50}, {0, 60, 100, 50}}, 256);
  addBlock(d, 1, static_cast<uint32_t>(DAOF_recordsEnd(3)), DAOF_BLOCK_COLOURS, 8);
  const uint32_t used = static_cast<uint32_t>(DAOF_recordsEnd(3)) + 24;
  wrLe32(d.data(), used);
  fakes::bindFakes(true, false, 2, 0);
  const uint32_t block = 16 + 4 + static_cast<uint32_t>(OCRE_charsStart(1) + OCRE_charBytes(1));
  EXPECT_EQ(recognise(d, page, used + block + 59), 0);
  EXPECT_EQ(fakes::g_first.calls.size(), 1u);  // the first block leaves 59 bytes
  const uint32_t colours = rdLe32(rec(d, 1) + DAOF_R_BLOCK);
  const uint32_t ocr = rdLe32(d.data() + colours + DAOF_B_NEXT);
  EXPECT_EQ(ocr, used);
  EXPECT_EQ(rdLe32(d.data() + ocr + DAOF_B_TYPE), DAOF_BLOCK_OCR);
  EXPECT_EQ(rdLe32(d.data() + ocr + DAOF_B_BODY), used + 16);
  const uint32_t body = rdLe32(d.data() + ocr + 16);
  EXPECT_EQ(body, 4 + OCRE_charsStart(1) + OCRE_charBytes(1));
  EXPECT_EQ(DAOF_used(d.data()), used + 16 + body);
  EXPECT_EQ(rec(d, 2)[DAOF_R_TEXT_OCR_STATE], 0);
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);

  std::vector<uint8_t> e = daofOf(300, 200, {{0, 0, 100, 50}}, 256);
  fakes::bindFakes(true, false, 2, 0);
  fakes::g_first.steps.push_back(Step{0, makeResult({{Box{0, 0, 5, 5}, Box{6, 0, 5, 5}, Box{12, 0, 5, 5}}})});
  EXPECT_EQ(recognise(e, page, DAOF_recordsEnd(2) + 100), 0);
  EXPECT_EQ(rec(e, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_FAILED);  // the engine found no room
  EXPECT_EQ(fakes::g_first.calls[0].room, 100u - 20u);
}

// Init and term answers of the first engine are mapped; the second engine's start-up failures
// give -106, with End only after a successful Init.
TEST_F(OcrDriver, StartupAnswers) {
  TestPage page(100, 100);
  struct Case {
    int32_t init, term, expected;
  } cases[] = {{-56, 0, OCR_ERR_ROOM}, {-3, 0, OCR_ERR_MEMORY}, {7, 0, OCR_ERR_ENGINE},
               {-9, 0, -9},            {0, -3, OCR_ERR_MEMORY}, {0, 2, OCR_ERR_ENGINE}};
  for (const Case& c : cases) {
    std::vector<uint8_t> d = daofOf(100, 100, {{0, 0, 50, 50}});
    fakes::bindFakes(true, false, 2, 0);
    fakes::g_first.initAnswer = c.init;
    fakes::g_first.termAnswer = c.term;
    EXPECT_EQ(recognise(d, page), c.expected) << c.init << " " << c.term;
  }
  std::vector<uint8_t> d = daofOf(100, 100, {{0, 0, 50, 50}});
  fakes::bindFakes(false, true, 0, 1);
  fakes::g_second.initAnswer = 1;
  EXPECT_EQ(recognise(d, page), OCR_ERR_SECOND_START);
  EXPECT_EQ(fakes::g_second.endCalls, 0);
  // A page large enough for reduced copies: they go with the refused start (the leak checker
  // of the sanitizer build sees any that stays).
  TestPage large(6000, 200);
  std::vector<uint8_t> l = daofOf(6000, 200, {{0, 0, 50, 50}});
  fakes::bindFakes(false, true, 0, 1);
  fakes::g_second.initAnswer = 1;
  EXPECT_EQ(recognise(l, large), OCR_ERR_SECOND_START);
  fakes::bindFakes(false, true, 0, 1);
  fakes::g_second.groupAnswer = 3;
  EXPECT_EQ(recognise(d, page), OCR_ERR_SECOND_START);
  EXPECT_EQ(fakes::g_second.endCalls, 1);
  EXPECT_TRUE(fakes::g_second.calls.empty());
  EXPECT_EQ(OCR_mapEngineAnswer(0), 0);
}

TEST_F(OcrDriver, SecondEngineControlsAndLanguages) {
  TestPage page(100, 100);
  std::vector<uint8_t> d = daofOf(100, 100, {{5, 6, 50, 40}});
  fakes::bindFakes(false, true, 0, 17);
  JOB_get().engine2.languageFlags = 0x80000013u;
  JOB_get().engine2.languageGroup = 1;
  EXPECT_EQ(recognise(d, page), 0);
  EXPECT_EQ(fakes::g_second.flags, 0x80000013u);
  EXPECT_EQ(fakes::g_second.group, 1u);
  double f0, f1;
  std::memcpy(&f0, fakes::g_second.controls, 8);
  std::memcpy(&f1, fakes::g_second.controls + 8, 8);
  EXPECT_EQ(f0, 99.0);
  EXPECT_EQ(f1, 90.0);
  const uint32_t* word = reinterpret_cast<const uint32_t*>(rdLe64(fakes::g_second.controls + 16));
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(*word, 0u);
  const uint32_t words[] = {rdLe32(fakes::g_second.controls + 28), rdLe32(fakes::g_second.controls + 40),
                            rdLe32(fakes::g_second.controls + 44)};
  EXPECT_EQ(words[0], 4u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], 9005u);
  ASSERT_EQ(fakes::g_second.calls.size(), 1u);
  const fakes::Call& c = fakes::g_second.calls[0];
  EXPECT_EQ((std::vector<int32_t>{c.box[0], c.box[1], c.box[2], c.box[3]}), (std::vector<int32_t>{5, 6, 54, 45}));
  EXPECT_EQ(c.pixels, page.desc.pixels);
  EXPECT_EQ(rec(d, 1)[DAOF_R_TEXT_DIRECTION], 1);
  // No line found: done, without a block.
  std::vector<uint8_t> e = daofOf(100, 100, {{5, 6, 50, 40, 2}});
  fakes::bindFakes(false, true, 0, 1);
  fakes::g_second.steps.push_back(Step{0, {}});
  EXPECT_EQ(recognise(e, page), 0);
  EXPECT_EQ(rec(e, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);
  EXPECT_EQ(rec(e, 1)[DAOF_R_TEXT_DIRECTION], 1);
  EXPECT_EQ(rdLe32(rec(e, 1) + DAOF_R_BLOCK), 0u);
}

// Large pages: a page 3,000 wide is read on its half-size copy with halved boxes, and results
// come back in page pixels; a region 5,500 wide on a page 5,600 wide uses the quarter copy.
TEST_F(OcrDriver, SecondEngineReducedCopies) {
  TestPage page(3000, 400);
  std::vector<uint8_t> d = daofOf(3000, 400, {{2790, 100, 200, 100}, {100, 100, 2800, 200}});
  fakes::bindFakes(false, true, 0, 1);
  fakes::g_second.steps.push_back(Step{0, makeResult({{Box{2800, 110, 50, 40}}})});  // page itself
  fakes::g_second.steps.push_back(Step{0, makeResult({{Box{60, 60, 30, 20}}})});      // half copy
  EXPECT_EQ(recognise(d, page), 0);
  ASSERT_EQ(fakes::g_second.calls.size(), 2u);
  EXPECT_EQ(fakes::g_second.calls[0].width, 3000u);
  expectCall(fakes::g_second.calls[1], 1500, 200, 150, {50, 50, 1449, 149});  // the half copy
  EXPECT_EQ(charBox(firstResult(d, 2), 0), (std::vector<uint16_t>{120, 120, 60, 40}));
  EXPECT_EQ(textBox(firstResult(d, 2)), (std::vector<uint16_t>{120, 120, 60, 40}));

  // A page of odd height: the half copy drops the last row, and the box stays inside the copy.
  TestPage odd(3000, 401);
  std::vector<uint8_t> f = daofOf(3000, 401, {{0, 0, 3000, 401}});
  fakes::bindFakes(false, true, 0, 1);
  EXPECT_EQ(recognise(f, odd), 0);
  ASSERT_EQ(fakes::g_second.calls.size(), 1u);
  EXPECT_EQ(fakes::g_second.calls[0].height, 200u);
  EXPECT_EQ(fakes::g_second.calls[0].box[3], 199);
  EXPECT_EQ(rec(f, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_DONE);

  TestPage wide(5600, 200);
  std::vector<uint8_t> e = daofOf(5600, 200, {{40, 20, 5500, 160}});
  fakes::bindFakes(false, true, 0, 1);
  EXPECT_EQ(recognise(e, wide), 0);
  ASSERT_EQ(fakes::g_second.calls.size(), 1u);
  expectCall(fakes::g_second.calls[0], 1400, 50, 75, {10, 5, 1384, 44});  // the quarter copy
  EXPECT_EQ(charBox(firstResult(e, 1), 0), (std::vector<uint16_t>{40, 20, 5500, 160}));
}

// On a page of more than 6,000 rows a region is read through a window that starts at its top
// row; every y of the result (text box, line coordinates, characters) comes back in page rows.
TEST_F(OcrDriver, SecondEngineWindowMovesEveryY) {
  TestPage page(1000, 6500);
  std::vector<uint8_t> d = daofOf(1000, 6500, {{100, 6000, 500, 300}});
  fakes::bindFakes(false, true, 0, 1);
  fakes::g_second.steps.push_back(Step{0, makeResult({{Box{110, 20, 40, 30}}, {Box{110, 80, 40, 30}}})});
  EXPECT_EQ(recognise(d, page), 0);
  ASSERT_EQ(fakes::g_second.calls.size(), 1u);
  const fakes::Call& w = fakes::g_second.calls[0];
  EXPECT_EQ(w.pixels, page.bits.data() + 6000 * 125);
  EXPECT_EQ(w.height, 300u);
  EXPECT_EQ((std::vector<int32_t>{w.box[0], w.box[1], w.box[2], w.box[3]}), (std::vector<int32_t>{100, 0, 599, 299}));
  const uint8_t* r = firstResult(d, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(textBox(r), (std::vector<uint16_t>{110, 6020, 40, 90}));
  EXPECT_EQ(rdLe16(r + OCRE_HEAD_BYTES + OCRE_L_COORD), 6020);
  EXPECT_EQ(rdLe16(r + OCRE_HEAD_BYTES + OCRR_LINE_BYTES + OCRE_L_COORD), 6080);
  EXPECT_EQ(charBox(r, 0), (std::vector<uint16_t>{110, 6020, 40, 30}));
  EXPECT_EQ(charBox(r, 1), (std::vector<uint16_t>{110, 6080, 40, 30}));
  // A region that reaches below the page is not read through a window past the image.
  std::vector<uint8_t> e = daofOf(1000, 6500, {{100, 6400, 500, 300}});
  fakes::bindFakes(false, true, 0, 1);
  EXPECT_EQ(recognise(e, page), 0);
  EXPECT_TRUE(fakes::g_second.calls.empty());
  EXPECT_EQ(rec(e, 1)[DAOF_R_TEXT_OCR_STATE], OCR_STATE_FAILED);
}

// Unbound slots hold one stub per signature; calling through them fails the pass.
TEST_F(OcrDriver, UnboundSlots) {
  OCRENG1 e1{};
  OCRENG2 e2{};
  OCR_stubEngines(&e1, &e2);
  for (void* f : e1.functions) EXPECT_NE(f, nullptr);
  for (void* f : e2.functions) EXPECT_NE(f, nullptr);
  EXPECT_EQ(reinterpret_cast<OCR_INIT2>(e2.functions[0])(0), -1);
  EXPECT_EQ(reinterpret_cast<OCR_END2>(e2.functions[1])(), -1);
  void* ctx = nullptr;
  EXPECT_EQ(reinterpret_cast<OCR_INIT1>(e1.functions[2])(nullptr, &ctx), -1);
  TestPage page(100, 100);
  std::vector<uint8_t> d = daofOf(100, 100, {{0, 0, 50, 50}});
  JOB_get().languages.code2 = 1;
  EXPECT_EQ(recognise(d, page), OCR_ERR_SECOND_START);  // nothing bound at all
  JOB_get().languages = OCRLANG{0x1, 0, 0, 2, 0};
  OCR_unbindEngines();
  EXPECT_EQ(recognise(d, page), -1);
  EXPECT_EQ(JOB_get().engine1.functions[4], e1.functions[4]);
}

TEST(OcrHalve, OrOfTwoByTwo) {
  // 5 x 3: the half is 3 x 1; the last odd column takes its own pair of rows.
  uint8_t bits[3 * 2] = {0x80, 0, 0x08, 0, 0x00, 0};  // rows: x=0 set; x=4 set; nothing
  bits[4] = 0xFF;
  IMGDESC in{bits, 2, 5, 3, 300, 200, MOXC_FMT_BILEVEL, 0, 0, nullptr};
  IMGDESC half{};
  ASSERT_EQ(OCR_halveBilevel(&in, &half), 0);
  EXPECT_EQ(half.width, 3u);
  EXPECT_EQ(half.height, 1u);
  EXPECT_EQ(half.stride, 1);
  EXPECT_EQ(half.xdpi, 150u);
  EXPECT_EQ(half.ydpi, 100u);
  EXPECT_EQ(static_cast<uint8_t*>(half.pixels)[0], 0xA0);  // x 0 and x 2 (from column 4)
  std::free(half.pixels);

  // Bits past the width are not the image's; every 2 x 2 block with one black pixel is black.
  std::vector<uint8_t> rows(4 * 4, 0);
  rows[0] = 0x01;              // x 7, row 0
  rows[4 + 1] = 0x80;          // x 8, row 1
  rows[8 + 2] = 0xFF;          // past the width (19) only partly
  IMGDESC wide{rows.data(), 4, 19, 4, 300, 300, MOXC_FMT_BILEVEL, 0, 0, nullptr};
  ASSERT_EQ(OCR_halveBilevel(&wide, &half), 0);
  EXPECT_EQ(half.width, 10u);
  const uint8_t* h = static_cast<uint8_t*>(half.pixels);
  EXPECT_EQ(h[0], 0x18);  // x 3 (7/2) and x 4 (8/2)
  EXPECT_EQ(h[1], 0x00);
  EXPECT_EQ(h[half.stride], 0x00);
  EXPECT_EQ(h[half.stride + 1], 0xC0);  // x 8, 9 from columns 16..18; 19..23 lie past the width
  std::free(half.pixels);
}
