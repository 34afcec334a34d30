// pdf/ocrresult.cpp: the checked walk over the OCR results of a DAOF. DAOFs reach the writers from
// the pipeline, from stored-page files and from hosts, so the counts of every result are checked
// against its body before a line or character is read.
#include "pdf/ocrresult.h"

#include "layout/daof.h"
#include "platform/le.h"

int32_t OCRR_open(const uint8_t* body, uint32_t length, OCRR_VIEW* view) {
  *view = OCRR_VIEW{body, 0, 0, 0, 0};
  if (length < OCRR_O_FIRST_LINE) return OCRR_ERR_MALFORMED;
  const uint32_t lines = rdLe16(body + OCRR_O_LINES);
  const uint32_t candidates = rdLe16(body + OCRR_O_CANDIDATES);
  const uint64_t charsAt = OCRR_O_FIRST_LINE + static_cast<uint64_t>(lines) * OCRR_LINE_BYTES;
  if (charsAt > length) return OCRR_ERR_MALFORMED;
  uint64_t chars = 0;
  for (uint32_t i = 0; i < lines; ++i)
    chars += rdLe16(body + OCRR_O_FIRST_LINE + static_cast<uint64_t>(i) * OCRR_LINE_BYTES);
  const uint64_t charBytes = OCRR_C_CANDIDATES + static_cast<uint64_t>(candidates) * OCRR_CANDIDATE_BYTES;
  if (chars > 0 && candidates == 0) return OCRR_ERR_MALFORMED;  // characters without a code
  if (chars * charBytes > length - charsAt) return OCRR_ERR_MALFORMED;
  *view = OCRR_VIEW{body, lines, candidates, static_cast<uint32_t>(chars),
                    static_cast<uint32_t>(charBytes)};
  return 0;
}

uint32_t OCRR_lineChars(const OCRR_VIEW* v, uint32_t line) {
  return rdLe16(OCRR_line(v, line) + OCRR_L_CHARS);
}

uint32_t OCRR_code(const uint8_t* character) { return rdLe16(character + OCRR_C_CANDIDATES); }

namespace {

struct Walk {
  const uint8_t* record;
  OCRR_VISIT visit;
  void* arg;
};

int32_t visitBlock(const uint8_t* daof, uint32_t block, void* ctx) {
  if (rdLe32(daof + block + DAOF_B_TYPE) != DAOF_BLOCK_OCR) return 0;
  const Walk* w = static_cast<const Walk*>(ctx);
  const uint32_t body = rdLe32(daof + block + DAOF_B_BODY);
  OCRR_VIEW view;
  if (OCRR_open(daof + body, rdLe32(daof + body), &view) != 0) return OCRR_ERR_MALFORMED;
  return w->visit(w->record, &view, w->arg);
}

}  // namespace

int32_t OCRR_forEachResult(const uint8_t* daof, OCRR_VISIT visit, void* arg) {
  if (!daof) return OCRR_ERR_MALFORMED;
  if (DAOF_check(daof, DAOF_used(daof), DAOF_CHECK_BLOCKS) != DAOF_OK) return OCRR_ERR_MALFORMED;
  const uint32_t count = DAOF_count(daof);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = DAOF_record(daof, i);
    if (!DAOF_isText(DAOF_kind(record)) || rdLe32(record + DAOF_R_BLOCK) == 0) continue;
    Walk w{record, visit, arg};
    const int32_t rc = DAOF_walkBlocks(daof, i, visitBlock, &w);
    // The chains were checked above, so a bad-block answer can only be visit's own.
    if (rc != 0) return rc;
  }
  return 0;
}
