// examples/moxconv/status.cpp: the status codes of moxcv2.h with a one-line meaning each, as the
// example host prints them beside every status.
#include "status.h"

#include "interface/moxcv2.h"

namespace {

// Turns a numeric status into text for the user by looking it up in a constant table whose rows
// join a code with its name and meaning. Both public functions run the same search and fall back
// on one fixed text when no row matches, so a caller gets a printable string for any code. The
// table is constexpr and nothing here changes it, so calls share no mutable state and may come in
// any order.
struct StatusRow {
  int32_t code;
  // Both text members point to string literals, which live as long as the program, so a row owns
  // nothing.
  const char* name;
  const char* meaning;
};

// The # operator takes its argument as written, before any macro expansion, so the printed name
// cannot drift from the constant: STATUS(MOXC_OK, "done") gives {MOXC_OK, "MOXC_OK", "done"}.
#define STATUS(name, meaning) {name, #name, meaning}
// A code without a row here is reported as unknown, so a new status needs its line in this table.
// The order matters only if two constants share a value: the search then stops at the first.
constexpr StatusRow kStatuses[] = {
    STATUS(MOXC_OK, "done"),
    STATUS(MOXC_WARN_SKEW_NOT_MEASURED,
           "the skew was not measured; the page was not deskewed"),
    STATUS(MOXC_WARN_SKEW_NO_CONTENT,
           "too little content (or turned by more than 10 degrees) to deskew the page"),
    STATUS(MOXC_WARN_DIRECTION_UNKNOWN, "the page direction was not determined"),
    STATUS(MOXC_WARN_DETECTION_FAILED,
           "skew and direction detection failed; the page kept its fixed turn"),
    STATUS(MOXC_WARN_LANGUAGE,
           "OCR or direction needs a usable language (-l); it was switched off"),
    STATUS(MOXC_WARN_SETTING, "the setting was not recognised or was refused"),
    STATUS(MOXC_WARN_NO_TEXT, "the text output was closed with no text written"),
    STATUS(MOXC_WARN_PAGE_WITHOUT_TEXT,
           "the page was written without recognised text, or without that of some regions "
           "(it had no resolution, or the analysis or recognition failed)"),
    STATUS(MOXC_ERR_MODULE_ANSWER,
           "a page tool passed on a run-time module's answer (no direction recogniser, or the OCR "
           "engine's own failure)"),
    STATUS(MOXC_ERR_MEMORY, "out of memory"),
    STATUS(MOXC_ERR_NO_ROOM, "no room left in a buffer"),
    STATUS(MOXC_ERR_JPEG, "the JPEG codec failed: not a JPEG, or one it does not read"),
    STATUS(MOXC_ERR_JPEG_WRITE, "a JPEG could not be written"),
    STATUS(MOXC_ERR_ARGUMENT, "invalid argument"),
    STATUS(MOXC_ERR_OCR, "the OCR engine failed"),
    STATUS(MOXC_ERR_OCR2_START, "the second OCR engine did not start"),
    STATUS(MOXC_ERR_UNEQUAL_DPI, "detection needs equal x and y resolutions"),
    STATUS(MOXC_ERR_DIRECTION, "the direction recogniser failed"),
    STATUS(MOXC_ERR_UNREADABLE, "the data could not be read"),
    STATUS(MOXC_ERR_ROTATION, "the rotation was refused"),
    STATUS(MOXC_ERR_FORMAT, "unsupported image format"),
    STATUS(MOXC_ERR_NO_REGIONS, "no regions found"),
    STATUS(MOXC_ERR_PAGE_RECORD, "malformed page record or stored-page file"),
    STATUS(MOXC_ERR_STORED_OUTPUT, "the stored-page output failed (-p 0x8 tells why)"),
    STATUS(MOXC_ERR_PAGE_BUFFER, "no memory for the page buffer"),
    STATUS(MOXC_ERR_PDF_OUTPUT, "the PDF output failed (-p 0x8 tells why)"),
    STATUS(MOXC_ERR_DICTIONARY, "an OCR language could not be read (its dictionary or model is missing)"),
    STATUS(MOXC_ERR_LAYOUT, "layout analysis failed"),
    STATUS(MOXC_ERR_STATE, "not allowed in the job's current state"),
    STATUS(MOXC_ERR_TEXT_OUTPUT, "the text output failed (-p 0x8 tells why)"),
    STATUS(MOXC_ERR_MODULE, "a run-time module or one of its entries could not be loaded (see -m)"),
    STATUS(MOXC_ERR_OUT_CONTEXT, "no output, target or argument"),
    STATUS(MOXC_ERR_OUT_MEMORY, "out of memory in the output"),
    STATUS(MOXC_ERR_OUT_FILE, "the output file could not be opened or written"),
    STATUS(MOXC_ERR_OUT_MEMORY_FULL, "the memory target is full"),
    STATUS(MOXC_ERR_OUT_TOO_LONG,
           "too long: a Creator or Producer of 128 bytes or more, or a PDF piece"),
    STATUS(MOXC_ERR_OUT_TIME, "no local time for the PDF dates"),
    STATUS(MOXC_ERR_OUT_NOT_NOW,
           "not allowed now (the document has started, or a thumbnail waits)"),
    STATUS(MOXC_ERR_OUT_BOOKKEEPING,
           "inconsistent object bookkeeping, or a malformed item or text"),
    STATUS(MOXC_ERR_OUT_BYTE_ORDER, "page record in the wrong byte order"),
    STATUS(MOXC_ERR_OUT_MALFORMED, "malformed page record or unsupported image"),
    STATUS(MOXC_ERR_OUT_TOO_LARGE, "the output would exceed 2 GiB"),
    STATUS(MOXC_ERR_OUT_VERSION, "PDF version conflict"),
    STATUS(MOXC_ERR_OUT_OBJECTS, "one page needs more than 2,048 PDF objects"),
    STATUS(MOXC_ERR_OUT_NO_PAGE, "the document has no page"),
    STATUS(MOXC_ERR_OUT_NO_SECURITY, "the PDF security module is missing (see -m)"),
    STATUS(MOXC_ERR_OUT_SECURITY, "the PDF security module refused or failed"),
};
#undef STATUS

// Scans the rows from the top and returns the address of the match inside the static table, so the
// pointer stays valid after the call.
const StatusRow* find(int32_t status) {
  // The row must be bound by reference: with a copy, the returned address would die with the loop.
  for (const StatusRow& row : kStatuses)
    if (row.code == status) return &row;
  // Null tells both callers to use their fallback text, so neither may read the row before testing
  // it.
  return nullptr;
}

}  // namespace

// The result is a string literal in either case; the caller must not free it.
const char* statusName(int32_t status) {
  const StatusRow* row = find(status);
  return row ? row->name : "unknown status";
}

// Searches independently of statusName, and an unknown code gives the same text from both.
const char* statusMeaning(int32_t status) {
  const StatusRow* row = find(status);
  return row ? row->meaning : "unknown status";
}
