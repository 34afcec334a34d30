// interface/job.h: the one conversion job of the process: its state word, settings and output
// context, and the hand-over of finished page records to the current output.
#pragma once
#include <cstdint>

// State word values.
inline constexpr uint32_t JOB_STATE_LOADED = 0;
inline constexpr uint32_t JOB_STATE_MODE_SET = 1;
inline constexpr uint32_t JOB_STATE_STORED_PAGES = 2;
inline constexpr uint32_t JOB_STATE_PDF = 3;
inline constexpr uint32_t JOB_STATE_DROP = 4;
inline constexpr uint32_t JOB_STATE_TEXT = 5;

uint32_t JOB_state();
uint32_t JOB_currentOptions();  // the open options as narrowed by MOXC_changeoption

// Hands one page record to the current output; bufferSize > 0 lends the tail of the page
// buffer behind the record to the PDF writer as spare memory.
int32_t JOB_emitPage(uint8_t* record, uint64_t bufferSize);
// Output errors (-1900 and below) close the output and are mapped by output type.
int32_t JOB_mapOutputError(int32_t code);
