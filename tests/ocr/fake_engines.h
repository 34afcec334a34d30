// tests/ocr/fake_engines.h: scripted stand-ins for the two OCR engines, put straight into the
// job's engine bindings: each recognition answers the next step of its script and every call
// is recorded, so the driver's choices (which image, which box, which room) can be checked.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "interface/job.h"
#include "interface/ocr.h"
#include "interface/ocr_engineresult.h"
#include "modules/ocrcore/ocm.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace fakes {

// Serves both as one character's box and, in nextStep, as the whole box handed to an engine. The
// right and lower edges are exclusive: x + w is the first column outside.
struct Box {
  uint16_t x, y, w, h;
};

// A result of the engines' layout: one character code per box, lines in order.
inline std::vector<uint8_t> makeResult(const std::vector<std::vector<Box>>& lines, uint16_t code = 'A') {
  // Characters are counted first so the buffer gets its final size at once; growing it later would
  // invalidate the raw pointers c and line.
  uint64_t chars = 0;
  for (const auto& l : lines) chars += l.size();
  std::vector<uint8_t> r(OCRE_charsStart(static_cast<uint32_t>(lines.size())) + chars * OCRE_charBytes(1), 0);
  // Minima start high and maxima at 0, so the first box replaces them. Boxes {10, 15, 50, 89} and
  // {70, 15, 40, 89} give x 10..110 and y 15..104, hence a text box 100 wide and 89 high.
  uint32_t x0 = 0xFFFF, y0 = 0xFFFF, x1 = 0, y1 = 0;
  uint8_t* c = r.data() + OCRE_charsStart(static_cast<uint32_t>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    uint8_t* line = r.data() + OCRE_HEAD_BYTES + i * OCRR_LINE_BYTES;
    wrLe16(line + OCRR_L_CHARS, static_cast<uint16_t>(lines[i].size()));
    // The line's coordinate is its smallest character y; a line without boxes keeps 0xFFFF.
    uint16_t top = 0xFFFF;
    for (const Box& b : lines[i]) {
      wrLe16(c + OCRR_C_X, b.x), wrLe16(c + OCRR_C_Y, b.y), wrLe16(c + OCRR_C_WIDTH, b.w), wrLe16(c + OCRR_C_HEIGHT, b.h);
      wrLe16(c + OCRR_C_CANDIDATES, code);
      top = std::min(top, b.y);
      x0 = std::min<uint32_t>(x0, b.x), y0 = std::min<uint32_t>(y0, b.y);
      x1 = std::max<uint32_t>(x1, b.x + b.w), y1 = std::max<uint32_t>(y1, b.y + b.h);
      // Runs on across lines without a reset: the character records of all lines form one
      // sequence, divided only by each line's count.
      c += OCRE_charBytes(1);
    }
    wrLe16(line + OCRE_L_COORD, top);
  }
  wrLe16(r.data() + OCM_R_VERSION, 1);
  wrLe16(r.data() + OCRE_LINES, static_cast<uint16_t>(lines.size()));
  wrLe16(r.data() + OCRE_CANDIDATES, 1);
  // Without characters the extremes are still inverted and x1 - x0 would wrap, so the text box
  // stays zero.
  if (chars) {
    wrLe16(r.data() + OCRE_BOX_X, static_cast<uint16_t>(x0)), wrLe16(r.data() + OCRE_BOX_Y, static_cast<uint16_t>(y0));
    wrLe16(r.data() + OCRE_BOX_WIDTH, static_cast<uint16_t>(x1 - x0));
    wrLe16(r.data() + OCRE_BOX_HEIGHT, static_cast<uint16_t>(y1 - y0));
  }
  return r;
}

// One answer of a recognition: its status, its result bytes, and (when not ~0) a byte count
// reported instead of the true one.
struct Step {
  int32_t answer = 0;
  std::vector<uint8_t> result;
  uint64_t claimed = ~uint64_t{0};
};

// One recorded recognition. The pixels pointer is kept as an address only and may outlive its
// image, so compare it but do not read through it; rows holds a real copy.
struct Call {
  const void* pixels;
  uint32_t stride, width, height, dpi;
  int32_t box[4];  // first engine: x, y, w, h; second: x0, y0, x1, y1
  uint16_t vertical;
  uint64_t room;
  std::vector<uint8_t> rows;  // the second engine's image as it was handed (small images only)
};

// Steps are taken from the front and calls appended at the back. bindFakes replaces the whole
// script, so steps and answers must be set after it.
struct Script {
  std::deque<Step> steps;
  std::vector<Call> calls;
  int32_t initAnswer = 0, termAnswer = 0, endCalls = 0, initCalls = 0;
  int32_t groupAnswer = 0;
  uint32_t group = 0, flags = 0;
  uint8_t controls[80] = {};
};
inline Script g_first, g_second;

// The next step, or one character over the whole box when the script has run out.
inline Step nextStep(Script& s, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  if (s.steps.empty()) return Step{0, makeResult({{Box{x, y, w, h}}}), ~uint64_t{0}};
  Step st = std::move(s.steps.front());
  s.steps.pop_front();
  return st;
}

// A failing status or a result larger than the room returns before anything is copied or written
// is set. The claimed count changes only what is reported: a claim of 20 still copies the full
// result.
inline int32_t answerInto(const Step& st, void* result, uint64_t room, uint64_t* written) {
  if (st.answer != 0) return st.answer;
  if (st.result.size() > room) return OCR_ENGINE_NO_ROOM;
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (!st.result.empty()) std::memcpy(result, st.result.data(), st.result.size());
  *written = st.claimed != ~uint64_t{0} ? st.claimed : st.result.size();
  return 0;
}

// Only its address is used, as a non-null context.
inline int token;
inline int32_t firstInit(void*, void** context) {
  ++g_first.initCalls;
  *context = &token;
  return g_first.initAnswer;
}
inline int32_t firstTerm(void** context) {
  *context = nullptr;
  return g_first.termAnswer;
}
inline int32_t firstRecognise(void*, const IMGDESC* page, const uint32_t* box, void* result, uint64_t room,
                              uint64_t* written, uint16_t vertical, uint16_t options, uint64_t) {
  EXPECT_EQ(options, 263);
  // Recorded before the answer is chosen, so failed readings count as calls too.
  g_first.calls.push_back(Call{page->pixels, static_cast<uint32_t>(page->stride), page->width, page->height,
                               page->xdpi,
                               {static_cast<int32_t>(box[0]), static_cast<int32_t>(box[1]),
                                static_cast<int32_t>(box[2]), static_cast<int32_t>(box[3])},
                               vertical, room, {}});
  *written = 0;
  const Step st = nextStep(g_first, static_cast<uint16_t>(box[0]), static_cast<uint16_t>(box[1]),
                           static_cast<uint16_t>(box[2]), static_cast<uint16_t>(box[3]));
  return answerInto(st, result, room, written);
}

inline int32_t secondInit(int32_t) {
  ++g_second.initCalls;
  return g_second.initAnswer;
}
inline int32_t secondEnd() {
  ++g_second.endCalls;
  return 0;
}
inline int32_t secondControls(const void* c) {
  // Copies the bytes alone; a pointer among them still refers to the caller's memory.
  std::memcpy(g_second.controls, c, 80);
  return 0;
}
inline int32_t secondLanguage(uint32_t flags) {
  g_second.flags = flags;
  return 0;
}
inline int32_t secondGroup(uint32_t group) {
  g_second.group = group;
  return g_second.groupAnswer;
}
// Image and descriptor are read by byte offset. The image has pixels at 0, stride at 8, width at
// 12, height at 16 and dpi at 20; the descriptor has the result pointer at 8 and room at 16, and
// receives the line count at 20 and byte count at 24.
inline int32_t secondRecognise(const void* image, const int32_t* box, void* desc, int32_t mode) {
  EXPECT_EQ(mode, 1);
  const uint8_t* im = static_cast<const uint8_t*>(image);
  uint8_t* d = static_cast<uint8_t*>(desc);
  g_second.calls.push_back(Call{reinterpret_cast<const void*>(rdLe64(im)), rdLe32(im + 8), rdLe32(im + 12),
                                rdLe32(im + 16), rdLe32(im + 20), {box[0], box[1], box[2], box[3]}, 0,
                                rdLe32(d + 16), {}});
  // Widened to 64 bits before multiplying, so a large image cannot wrap round to a size under the
  // copy limit.
  const uint64_t bytes = uint64_t{rdLe32(im + 8)} * rdLe32(im + 16);
  if (bytes <= (1u << 16)) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rdLe64(im));
    g_second.calls.back().rows.assign(p, p + bytes);
  }
  EXPECT_EQ(rdLe32(im + 24), 1u);
  // Corners are inclusive here, hence the + 1: columns 5..54 and rows 6..45 become 50 x 40.
  const Step st = nextStep(g_second, static_cast<uint16_t>(box[0]), static_cast<uint16_t>(box[1]),
                           static_cast<uint16_t>(box[2] - box[0] + 1), static_cast<uint16_t>(box[3] - box[1] + 1));
  uint64_t written = 0;
  const int32_t rc = answerInto(st, reinterpret_cast<void*>(rdLe64(d + 8)), rdLe32(d + 16), &written);
  // This engine reports lack of room as 4, while answerInto uses the first engine's code; other
  // failures pass unchanged.
  if (rc != 0) return rc == OCR_ENGINE_NO_ROOM ? 4 : rc;
  // An empty result has no header to read, so it reports 0 lines.
  wrLe32(d + 20, st.result.empty() ? 0 : rdLe16(st.result.data() + OCRE_LINES));
  wrLe32(d + 24, static_cast<uint32_t>(written));
  return 0;
}

inline uint64_t kFakeModule = 0xF00D;  // a handle the fixture clears before the job unloads anything

// Binds the scripted engines into the job with the given language codes.
inline void bindFakes(bool first, bool second, uint8_t code1, uint16_t code2) {
  // Both scripts and both bindings are cleared even when one engine is bound, so nothing carries
  // over from an earlier binding.
  g_first = Script{};
  g_second = Script{};
  JOBSTATE& job = JOB_get();
  job.engine1 = OCRENG1{};
  job.engine2 = OCRENG2{};
  job.languages.code1 = code1;
  job.languages.code2 = code2;
  if (first) {
    job.engine1.module = kFakeModule;
    // The casts drop the signatures, so each slot number must match the function type the driver
    // calls through it.
    job.engine1.functions[2] = reinterpret_cast<void*>(&firstInit);
    job.engine1.functions[3] = reinterpret_cast<void*>(&firstTerm);
    job.engine1.functions[4] = reinterpret_cast<void*>(&firstRecognise);
  }
  if (second) {
    job.engine2.module = kFakeModule;
    job.engine2.functions[0] = reinterpret_cast<void*>(&secondInit);
    job.engine2.functions[1] = reinterpret_cast<void*>(&secondEnd);
    job.engine2.functions[2] = reinterpret_cast<void*>(&secondControls);
    job.engine2.functions[3] = reinterpret_cast<void*>(&secondLanguage);
    job.engine2.functions[4] = reinterpret_cast<void*>(&secondGroup);
    job.engine2.functions[5] = reinterpret_cast<void*>(&secondRecognise);
    // Defaults that a test may overwrite after binding.
    job.engine2.languageFlags = 0x80000003u;
    job.engine2.languageGroup = 1;
  }
}

// Leaves the scripts and language codes as they are.
inline void unbindFakes() {
  JOBSTATE& job = JOB_get();
  job.engine1 = OCRENG1{};
  job.engine2 = OCRENG2{};
}

}  // namespace fakes
