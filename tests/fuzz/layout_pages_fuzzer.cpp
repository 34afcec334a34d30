// tests/fuzz/layout_pages_fuzzer.cpp: pages with structure through the jobs that reach layout
// analysis, through the public header only. The input is a small drawing program (boxes,
// frames, rules, lines and columns of letter-like marks, specks, soup, reverse video, a turn or
// a skew) that draws a one-bit or grey page of a few to 1500 pixels a side at 75 to 600 dpi;
// the page then goes through one job: a PDF (image pages, analysis, compact pages or colour
// layers) with deskew, direction and invisible OCR text, a text output, a stored-page file read
// back into compact pages, or the analysis tools (the DAOF exports, their text streams, the
// detection, the correction and one rectangle of OCR). The OCR engines and the direction
// recogniser are test doubles (that answer without text, or with letters and a turn) or none
// at all, so a page costs no recognition.
// Every call must answer a code of the public header; a PDF reported written must pass qpdf
// --check, a text output reported written must hold text, and a DAOF reported made must be one.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/layout_program.h"

namespace {

using layout_program::kDpis;
using layout_program::kHeadBytes;
using layout_program::Program;
inline constexpr uint64_t kDaofBytes = 1u << 20;
// Language words: none, English, Japanese (the second engine), German and French, English with
// OCR switched off.
inline constexpr uint32_t kLanguages[] = {0, 0x2, 0x1, 0x18, 0x80000002u};

// The page as a host hands it: one bit, or grey with ink and paper values and some noise, rows
// padded by a few bytes; resolutions as the head says.
struct HostPage {
  std::vector<uint8_t> pixels;
  IMGDESC desc{};
};

HostPage hostPage(const TestPage& page, const uint8_t* head) {
  HostPage out;
  const uint32_t w = page.desc.width, h = page.desc.height;
  const bool grey = head[7] & 1;
  const uint32_t pad = head[7] >> 1 & 7;
  const uint32_t stride = (grey ? w : (w + 7) / 8) + pad;
  out.pixels.assign(size_t{stride} * h, 0);
  const uint32_t ink = head[8] % 128, paper = 128 + head[9] % 128, noise = head[10] % 64;
  uint32_t seed = head[11] | 1;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = out.pixels.data() + size_t{stride} * y;
    for (uint32_t x = 0; x < w; ++x) {
      const bool black = page.get(x, y);
      if (!grey) {
        if (black) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        continue;
      }
      seed = seed * 1103515245u + 12345u;
      const uint32_t n = noise ? (seed >> 16) % (noise + 1) : 0;
      const uint32_t v = black ? std::min(255u, ink + n) : (paper > n ? paper - n : 0);
      row[x] = static_cast<uint8_t>(v);
    }
  }
  const uint32_t dpi = kDpis[head[6] % (sizeof kDpis / sizeof kDpis[0])];
  out.desc.pixels = out.pixels.data();
  out.desc.stride = static_cast<int32_t>(stride);
  out.desc.width = w;
  out.desc.height = h;
  out.desc.xdpi = head[6] & 0x40 ? 0 : dpi;
  out.desc.ydpi = head[6] & 0x80 ? dpi * 2 : out.desc.xdpi;
  out.desc.format = grey ? MOXC_FMT_GREY : MOXC_FMT_BILEVEL;
  return out;
}

// FUZZ_TRACE=1 in the environment prints each job's answers (for looking at one input by hand).
void trace(const char* job, int32_t opened, int32_t added, int32_t closed) {
  static const bool on = std::getenv("FUZZ_TRACE") != nullptr;
  if (on) std::fprintf(stderr, "%s: open %d, page %d, close %d\n", job, opened, added, closed);
}

// Every answer of an export is a code of the public header; the tools also answer -1, an OCR
// engine's own negative answer passed on as it is (the first engine's double answers -1) or the
// detection's "no direction recogniser bound".
void expectDocumented(const char* call, int32_t rc, bool engineAnswers = false) {
  if (engineAnswers && rc == MOXC_ERR_MODULE_ANSWER) return;
  static const int32_t codes[] = {
      MOXC_OK, MOXC_WARN_SKEW_NOT_MEASURED, MOXC_WARN_SKEW_NO_CONTENT,
      MOXC_WARN_DIRECTION_UNKNOWN, MOXC_WARN_DETECTION_FAILED, MOXC_WARN_LANGUAGE,
      MOXC_WARN_SETTING, MOXC_WARN_NO_TEXT, MOXC_WARN_PAGE_WITHOUT_TEXT, MOXC_ERR_MEMORY,
      MOXC_ERR_NO_ROOM, MOXC_ERR_JPEG, MOXC_ERR_JPEG_WRITE, MOXC_ERR_ARGUMENT, MOXC_ERR_OCR,
      MOXC_ERR_OCR2_START, MOXC_ERR_UNEQUAL_DPI, MOXC_ERR_DIRECTION, MOXC_ERR_UNREADABLE,
      MOXC_ERR_ROTATION, MOXC_ERR_FORMAT, MOXC_ERR_NO_REGIONS, MOXC_ERR_PAGE_RECORD,
      MOXC_ERR_STORED_OUTPUT, MOXC_ERR_PAGE_BUFFER, MOXC_ERR_PDF_OUTPUT, MOXC_ERR_DICTIONARY,
      MOXC_ERR_LAYOUT, MOXC_ERR_STATE, MOXC_ERR_TEXT_OUTPUT, MOXC_ERR_MODULE,
      MOXC_ERR_OUT_CONTEXT, MOXC_ERR_OUT_MEMORY, MOXC_ERR_OUT_FILE, MOXC_ERR_OUT_MEMORY_FULL,
      MOXC_ERR_OUT_TOO_LONG, MOXC_ERR_OUT_TIME, MOXC_ERR_OUT_NOT_NOW, MOXC_ERR_OUT_BOOKKEEPING,
      MOXC_ERR_OUT_BYTE_ORDER, MOXC_ERR_OUT_MALFORMED, MOXC_ERR_OUT_TOO_LARGE,
      MOXC_ERR_OUT_VERSION, MOXC_ERR_OUT_OBJECTS, MOXC_ERR_OUT_NO_PAGE, MOXC_ERR_OUT_NO_SECURITY,
      MOXC_ERR_OUT_SECURITY};
  for (int32_t c : codes)
    if (rc == c) return;
  std::fprintf(stderr, "%s answered %d, a code the header does not name\n", call, rc);
  std::abort();
}

// The job's settings: mode (output type, languages), open options and flags, the colour level,
// compression mask and work area, and the module folder: the doubles that bind and answer
// without text, those that answer every box with letters and every page with a turn, or an
// empty folder (nothing to bind).
struct Job {
  uint32_t type, languages, options, openFlags;
  uint8_t settings, mask, folder;
};

Job jobOf(const uint8_t* head) {
  Job j{};
  j.type = head[1] & 3;
  j.languages = kLanguages[(head[12] & 0x3F) % (sizeof kLanguages / sizeof kLanguages[0])];
  j.folder = head[12] >> 6;
  // OCR, deskew, direction; option 0x8 (output codes as they are) now and then; a fixed turn.
  j.options = (head[1] >> 2 & 7) | (head[1] & 0x20 ? 0x8 : 0) | (head[13] & 3) << 9 |
              (head[13] & 4 ? 0x100 : 0);
  j.openFlags = head[13] >> 3 & 7;  // binarise for detection; clean and edge choice
  j.settings = head[14];
  j.mask = static_cast<uint8_t>(1 + head[13] % 7);
  return j;
}

void setting(uint32_t code, uint8_t size, int32_t value) {
  uint8_t rec[12] = {1, 0, size, 0};
  std::memcpy(rec + 4, &value, 4);
  expectDocumented("MOXC_submodeset", MOXC_submodeset(code, reinterpret_cast<SUBMODEREC*>(rec)));
}

void setMode(const Job& j) {
  static const std::string doubles = std::string(MOXCV2_MODULES) + "testdoubles/";
  static const std::string answering = std::string(MOXCV2_MODULES) + "answering/";
  static const std::string empty = [] {
    const std::string d = fuzz::tempFile("-nomodules");
    mkdir(d.c_str(), 0700);
    return d + "/";
  }();
  const std::string& folder = j.folder == 3 ? empty : j.folder == 0 ? doubles : answering;
  if (MOXC_changepath(folder.c_str()) != 0) std::abort();
  const int32_t mode = MOXC_modeset(j.type, j.languages);
  if (mode < 0) {
    std::fprintf(stderr, "MOXC_modeset(%u, 0x%x) answered %d\n", j.type, j.languages, mode);
    std::abort();
  }
  setting(0, 8, j.mask);
  setting(3, 8, j.settings & 3);                         // colour level
  if (j.settings & 4) setting(99, 8, j.settings >> 3 & 3);  // clean, edge image
  if (j.settings & 0x20) setting(30, 12, 1 + (j.settings >> 6) * 40);  // a small work area
}

// The doubles stay mapped for the whole run: they carry the fuzzer's counters, which libFuzzer
// goes on clearing after the library's close has unloaded them.
void pinModules() {
  for (const char* name : {"testdoubles/zlrt.so", "testdoubles/wtqxvmal.so",
                           "testdoubles/kvw47.so", "testdoubles/wtlumhid.so", "answering/zlrt.so",
                           "answering/kvw47.so"}) {
    const std::string path = std::string(MOXCV2_MODULES) + name;
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      std::abort();
    }
  }
}

// Opens an output; an open refused for its options or modules is an answer too.
// A warning (1001: no usable language for OCR) opens it all the same.
int32_t open(const char* path, const Job& j) {
  const int32_t rc = MOXC_exopen(path, j.options, j.openFlags);
  expectDocumented("MOXC_exopen", rc);
  if (rc < 0) trace(static_cast<const char*>(path), rc, 0, 0);
  return rc;
}

int32_t addPage(HostPage& page, uint32_t how) {
  int32_t rc;
  if (how & 1) {
    rc = MOXC_spmake(&page.desc);
    expectDocumented("MOXC_spmake", rc);
  } else {
    MAKEREC r{page.desc.pixels, static_cast<uint32_t>(page.desc.stride), page.desc.width,
              page.desc.height, page.desc.xdpi, page.desc.format == MOXC_FMT_GREY ? 2u : 1u, 0};
    rc = MOXC_make(&r, nullptr);
    expectDocumented("MOXC_make", rc);
  }
  return rc;
}

// A page added with a warning was still written; the PDF must then be one.
void pdfJob(HostPage& page, const Job& j, uint32_t how) {
  static std::vector<uint8_t> pdf(fuzz::kPdfCapacity);
  setMode(j);
  const int32_t opened = open(".pdf", j);
  if (opened < 0) return;
  if (MOXC_setoutputmem(pdf.data(), pdf.size()) != 0) std::abort();
  const int32_t added = addPage(page, how);
  uint64_t size = 0;
  const int32_t closed = MOXC_exclose(&size);
  expectDocumented("MOXC_exclose", closed);
  trace("pdf", opened, added, closed);
  if (added >= 0 && closed != 0 && closed != MOXC_WARN_NO_TEXT) {
    std::fprintf(stderr, "page added (%d) but the document closed with %d\n", added, closed);
    std::abort();
  }
  if (closed >= 0 && added >= 0) fuzz::checkPdf(pdf.data(), size);
}

// The page into a file output; false when it did not open, else the page's and the close's
// answers.
bool intoFile(const std::string& path, const Job& j, HostPage& page, uint32_t how,
              int32_t* added, int32_t* closed) {
  setMode(j);
  const int32_t opened = open(path.c_str(), j);
  if (opened < 0) return false;
  *added = addPage(page, how);
  *closed = MOXC_close(nullptr);
  expectDocumented("MOXC_close", *closed);
  trace(path.c_str(), opened, *added, *closed);
  return true;
}

void textJob(HostPage& page, Job j, uint32_t how) {
  static const std::string path = fuzz::tempFile(".txt");
  j.options |= (how >> 1 & 7) << 5;  // Unicode, UTF-8, no byte-order mark
  std::remove(path.c_str());
  int32_t added = 0, closed = 0;
  if (!intoFile(path, j, page, how, &added, &closed)) return;
  struct stat st{};
  if (closed == 0 && (stat(path.c_str(), &st) != 0 || st.st_size == 0)) {
    std::fprintf(stderr, "a text output reported written is empty or missing\n");
    std::abort();
  }
}

// Into a stored-page file under the job's type, then that file into a PDF of compact pages.
void storedJob(HostPage& page, Job j, uint32_t how) {
  static const std::string path = fuzz::tempFile(".mox");
  int32_t added = 0, closed = 0;
  if (!intoFile(path, j, page, how, &added, &closed) || added < 0 || closed != 0) return;
  j.type = 2;
  j.options &= 0x8;
  setMode(j);
  const int32_t again = fuzz::intoPdf([&] { return MOXC_addimage(path.c_str()); }, 2, 0);
  expectDocumented("MOXC_addimage", again);
  if (again < 0) {
    std::fprintf(stderr, "a stored-page file written by the library does not read back (%d)\n",
                 again);
    std::abort();
  }
}

// The DAOF a tool reported made: a head, records inside what it says it used, and whatever the
// text-stream exports make of it.
void checkDaof(const std::vector<uint8_t>& daof, const char* call) {
  const uint32_t used = daof[0] | daof[1] << 8 | daof[2] << 16 | uint32_t{daof[3]} << 24;
  const uint32_t count = daof[4] | daof[5] << 8;
  if (used > daof.size() || used < 16 + 48u * count) {
    std::fprintf(stderr, "%s made a DAOF of %u bytes with %u records\n", call, used, count);
    std::abort();
  }
  static std::vector<uint8_t> stream(1u << 20);
  auto* d = reinterpret_cast<DAOF*>(const_cast<uint8_t*>(daof.data()));
  uint64_t size = stream.size();
  uint32_t fonts = 0;
  expectDocumented("PDF_DAOFtoTextStream", PDF_DAOFtoTextStream(d, stream.data(), &size, 4, 0, 0, &fonts));
  size = stream.size();
  expectDocumented("PDF_DAOFtoPlaneTextStream", PDF_DAOFtoPlaneTextStream(d, stream.data(), &size));
}

void toolsJob(HostPage& page, const Job& j, Program prog) {
  static std::vector<uint8_t> pdf(fuzz::kPdfCapacity);
  setMode(j);
  if (open(".pdf", j) < 0) return;
  if (MOXC_setoutputmem(pdf.data(), pdf.size()) != 0) std::abort();
  std::vector<uint8_t> daof(kDaofBytes);
  const uint32_t w = page.desc.width, h = page.desc.height;
  const uint32_t x0 = prog.u16() % w, y0 = prog.u16() % h;
  const uint32_t rect[4] = {x0, y0, x0 + 1 + prog.u16() % w, y0 + 1 + prog.u16() % h};
  const uint64_t room = prog.byte() & 1 ? kDaofBytes : 16 + 48 * (prog.byte() % 8);
  int32_t rc = MOXD_spcreateDAOF(&page.desc, prog.byte() & 1 ? rect : nullptr,
                                 reinterpret_cast<DAOF*>(daof.data()), room);
  expectDocumented("MOXD_spcreateDAOF", rc, true);
  if (rc >= 0) checkDaof(daof, "MOXD_spcreateDAOF");
  uint32_t turn = 0;
  double angle = 0;
  std::fill(daof.begin(), daof.end(), 0);
  rc = MOXE_spcreateDAOF(&page.desc, reinterpret_cast<DAOF*>(daof.data()), room, &turn, &angle,
                         prog.byte() & 1);
  expectDocumented("MOXE_spcreateDAOF", rc, true);
  if (rc >= 0) checkDaof(daof, "MOXE_spcreateDAOF");
  rc = MOXD_spdetect(&page.desc, &turn, &angle);
  expectDocumented("MOXD_spdetect", rc, true);
  IMGDESC corrected{};
  rc = MOXF_spcorrect(&page.desc, &corrected, turn, angle);
  expectDocumented("MOXF_spcorrect", rc);
  MOXF_spfreeimage(&corrected);
  const uint16_t box[4] = {static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                           static_cast<uint16_t>(1 + prog.u16() % (w - x0)),
                           static_cast<uint16_t>(1 + prog.u16() % (h - y0))};
  std::fill(daof.begin(), daof.end(), 0);
  rc = MOXD_execOCR(&page.desc, box, reinterpret_cast<DAOF*>(daof.data()), kDaofBytes,
                    static_cast<int32_t>(prog.byte() % 3));
  expectDocumented("MOXD_execOCR", rc, true);
  if (rc >= 0) checkDaof(daof, "MOXD_execOCR");
  uint64_t size = 0;
  expectDocumented("MOXC_exclose", MOXC_exclose(&size));
}

}  // namespace

// Head: 0 job, 1 output type (bits 0-1), OCR/deskew/direction (bits 2-4), raw output codes (5),
// 2 u16 width, 4 u16 height, 6 resolution (bits 0-5; bit 6 none, bit 7 twice as many rows),
// 7 grey (bit 0) and stride padding, 8 ink, 9 paper, 10 noise, 11 noise seed, 12 languages
// (bits 0-5) and module folder (bits 6-7: the doubles, the answering doubles, none), 13 fixed turn and PDF rotation, 14 analysis flags and compression
// mask, 15 the page's turn or skew. Then the drawing program.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pinModules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes) return 0;
  const uint8_t* head = data;
  HostPage page = hostPage(layout_program::drawnPage(data, size), head);
  const Job job = jobOf(head);
  const uint32_t how = head[0] >> 3;
  switch (head[0] % 5) {
    case 0:
    case 1: pdfJob(page, job, how); break;
    case 2: textJob(page, job, how); break;
    case 3: storedJob(page, job, how); break;
    default:  // the operands of the tools are the input's last bytes
    {
      const size_t n = std::min<size_t>(size - kHeadBytes, 16);
      toolsJob(page, job, Program{data + size - n, n});
    }
  }
  return 0;
}
