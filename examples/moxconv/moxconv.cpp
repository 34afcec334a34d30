// examples/moxconv/moxconv.cpp: a small host that drives libmoxcv2 through its C exports: it sets
// the mode, opens the output named with -o (its extension chooses PDF, mox or text), hands the
// JPEG and mox pages to MOXC_addimage and every image of a PBM, PGM or PPM file (P4, P5, P6) to
// MOXC_spmake, and closes, printing every status with its meaning.
//
// A run never reports success where it failed: a setting that fails (a warning of a setting
// call included) ends the run, as does a failed page; the output is written under a temporary
// name and renamed only when everything succeeded, so a failed run leaves no file behind and an
// existing file of the output's name as it was. Inputs are checked before anything is opened.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "interface/moxcv2.h"
#include "options.h"
#include "pnm.h"
#include "status.h"

namespace {

// Prints "what: status", with the status's name and meaning when it is not 0.
void printStatus(const std::string& what, int32_t status) {
  if (status == MOXC_OK) std::printf("%s: 0\n", what.c_str());
  else
    std::printf("%s: %d %s: %s\n", what.c_str(), status, statusName(status),
                statusMeaning(status));
  std::fflush(stdout);
}

// A setting must be done exactly: a warning means it was not applied as asked.
bool setting(const std::string& what, int32_t status) {
  printStatus(what, status);
  return status == MOXC_OK;
}

enum class PageKind { Pnm, Jpeg, Stored };

constexpr struct {
  const char* extension;
  PageKind kind;
} kPageKinds[] = {
    {".pbm", PageKind::Pnm},   {".pgm", PageKind::Pnm},  {".ppm", PageKind::Pnm},
    {".pnm", PageKind::Pnm},   {".jpg", PageKind::Jpeg}, {".jpeg", PageKind::Jpeg},
    {".mox", PageKind::Stored},
};

struct PageInput {
  const char* path;
  PageKind kind;
  uint32_t pages;  // as far as can be told before the library reads it
};

// Pages of a stored-page file, from the page count in its 32-byte head.
uint32_t storedPageCount(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  uint8_t head[32] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n != sizeof head || std::memcmp(head, "\0XOM", 4) != 0) return 1;
  return static_cast<uint32_t>(head[16]) | static_cast<uint32_t>(head[17]) << 8 |
         static_cast<uint32_t>(head[18]) << 16 | static_cast<uint32_t>(head[19]) << 24;
}

bool pageKind(const char* path, PageKind* kind) {
  for (const auto& row : kPageKinds) {
    if (!hasExtension(path, row.extension)) continue;
    *kind = row.kind;
    return true;
  }
  return false;
}

// Every page argument must name a file moxconv reads; 0, 1 (cannot be read) or 2 (not a page).
int checkInputs(const Arguments& a, std::vector<PageInput>* inputs) {
  for (const char* path : a.pages) {
    PageInput in{path, PageKind::Pnm, 1};
    if (!pageKind(path, &in.kind)) {
      std::fprintf(stderr, "moxconv: %s: not a page moxconv reads (", path);
      for (const auto& row : kPageKinds) std::fprintf(stderr, " %s", row.extension);
      std::fprintf(stderr, " )\n");
      return 2;
    }
    if (access(path, R_OK) != 0) {
      std::fprintf(stderr, "moxconv: %s: cannot be read: %s\n", path, std::strerror(errno));
      return 1;
    }
    if (a.output && sameFile(path, a.output)) {
      std::fprintf(stderr, "moxconv: %s: the output is also an input\n", path);
      return 2;
    }
    if (in.kind == PageKind::Pnm) in.pages = countPnmImages(path);
    if (in.kind == PageKind::Stored) in.pages = storedPageCount(path);
    inputs->push_back(in);
  }
  if (a.thumbnail && access(a.thumbnail, R_OK) != 0) {
    std::fprintf(stderr, "moxconv: %s: cannot be read: %s\n", a.thumbnail, std::strerror(errno));
    return 1;
  }
  return 0;
}

// "page n of m" on the terminal while the library works on a page; cleared before its status.
struct Progress {
  uint32_t done = 0, total = 0;
  bool shown = false;
  bool terminal = isatty(STDERR_FILENO) != 0;
  void start() {
    if (!terminal) return;
    std::fprintf(stderr, "\rpage %u of %u\033[K", done + 1, total);
    std::fflush(stderr);
    shown = true;
  }
  void finish(uint32_t pages) {
    done += pages;
    if (shown) std::fprintf(stderr, "\r\033[K");
    shown = false;
  }
};

// Every image of a PNM file as one page; false when the file or a page failed.
bool addPnmPages(const PageInput& in, uint32_t dpi, Progress* progress) {
  std::vector<PnmImage> images;
  std::string error;
  if (!readPnmFile(in.path, &images, &error)) {
    std::fprintf(stderr, "moxconv: %s: %s\n", in.path, error.c_str());
    return false;
  }
  for (size_t i = 0; i < images.size(); ++i) {
    IMGDESC page = describePnm(&images[i], dpi);
    progress->start();
    const int32_t rc = MOXC_spmake(&page);
    progress->finish(1);
    printStatus(std::string(in.path) + "[" + std::to_string(i + 1) + "]", rc);
    if (rc < 0) return false;
  }
  return true;
}

// Hands every page to the library in order; false at the first page that failed.
bool addPages(const Arguments& a, const std::vector<PageInput>& inputs) {
  Progress progress;
  for (const PageInput& in : inputs) progress.total += in.pages;
  for (const PageInput& in : inputs) {
    if (in.kind == PageKind::Pnm) {
      if (!addPnmPages(in, a.dpi, &progress)) return false;
      continue;
    }
    progress.start();
    const int32_t rc = MOXC_addimage(in.path);
    progress.finish(in.pages);
    printStatus(in.path, rc);
    if (rc < 0) return false;
  }
  return true;
}

// Settings code `code` with its fields behind the 4-byte head.
int32_t submode(uint32_t code, const void* fields, uint16_t fieldBytes) {
  uint8_t rec[32] = {};
  const uint16_t version = 1, size = static_cast<uint16_t>(4 + fieldBytes);
  std::memcpy(rec, &version, 2);
  std::memcpy(rec + 2, &size, 2);
  std::memcpy(rec + 4, fields, fieldBytes);
  return MOXC_submodeset(code, reinterpret_cast<SUBMODEREC*>(rec));
}

bool thumbnail(const char* path) {
  std::vector<PnmImage> images;
  std::string error;
  if (!readPnmFile(path, &images, &error) || images.empty() ||
      images[0].format == MOXC_FMT_BILEVEL) {
    std::fprintf(stderr, "moxconv: %s: not a PGM or PPM thumbnail\n", path);
    return false;
  }
  // Thumbnails are raw samples: grey, or red, green, blue (the page's rows hold blue first).
  const PnmImage& t = images[0];
  const bool colour = t.format == MOXC_FMT_COLOUR;
  const uint32_t bpp = colour ? 3 : 1;
  std::vector<uint8_t> samples(static_cast<size_t>(t.width) * t.height * bpp);
  for (uint32_t y = 0; y < t.height; ++y)
    for (uint32_t x = 0; x < t.width * bpp; ++x) {
      const uint32_t src = colour ? (x / 3) * 3 + (2 - x % 3) : x;
      samples[static_cast<size_t>(y) * t.width * bpp + x] = t.pixels[y * t.stride + src];
    }
  return setting("thumbnail", MOXC_PDFthumbnail(samples.data(), samples.size(), t.width,
                                                t.height, colour ? 1 : 0, 0));
}

// The PDF settings asked for on the command line, in the order a document needs them: all of
// them before the first page (encryption, document information and PDF/A are refused once the
// document has started, and a thumbnail starts it). False at the first that failed.
bool pdfSettings(const Arguments& a) {
  if (a.userPassword || a.ownerPassword) {
    const uint32_t mode = a.bits == 40 ? 1 : 2;
    const uint32_t everything = 0xFFFFFFFCu;
    if (!setting("password", MOXC_PDFpassword(mode, everything,
                                              a.ownerPassword ? a.ownerPassword : "",
                                              a.userPassword ? a.userPassword : "")))
      return false;
  }
  if (a.pdfa) {
    // Settings code 150: PDF writer flags (0x200 PDF/A-1b), Creator and Producer.
    uint8_t fields[20] = {};
    const uint32_t flags = 0x200;
    std::memcpy(fields, &flags, 4);
    std::memcpy(fields + 4, &a.creator, sizeof a.creator);
    std::memcpy(fields + 12, &a.producer, sizeof a.producer);
    if (!setting("pdfa", submode(150, fields, sizeof fields))) return false;
  } else if (a.creator || a.producer) {
    if (!setting("creator", MOXC_PDFcreator(a.creator, a.producer))) return false;
  }
  return !a.thumbnail || thumbnail(a.thumbnail);
}

// Mode, settings and the open output; false when one of them failed.
bool startJob(const Arguments& a, const char* outputPath) {
  if (a.moduleFolder) {
    if (!setting("changepath", MOXC_changepath(a.moduleFolder))) return false;
  } else {
    const std::string found = findModuleFolder();
    if (!found.empty() && !setting("changepath " + found, MOXC_changepath(found.c_str())))
      return false;
  }
  if (!setting("modeset", MOXC_exmodeset(a.type, a.languages, a.selector))) return false;
  // Settings code 0: the compression mask.
  if (a.maskGiven && !setting("mask", submode(0, &a.mask, sizeof a.mask))) return false;
  if (!setting("open", MOXC_exopen(outputPath, a.options, a.flags))) return false;
  return !(a.output && hasExtension(a.output, ".pdf")) || pdfSettings(a);
}

// The whole job; true when the output (if any) is complete.
bool runJob(const Arguments& a, const char* outputPath, const std::vector<PageInput>& inputs) {
  if (!startJob(a, outputPath) || !addPages(a, inputs)) {
    MOXC_close(nullptr);  // whatever is open goes; the temporary file is removed by the caller
    return false;
  }
  uint64_t size = 0;
  const int32_t closed = MOXC_exclose(&size);
  std::printf("bytes: %llu\n", static_cast<unsigned long long>(size));
  return setting("close", closed);
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must fail the write (and the run), not kill the host mid-file; a reader
  // of the log that goes away (moxconv ... | head) must not cut the job short either.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  Arguments a;
  std::string error;
  const ParseResult parsed = parseArguments(argc, argv, &a, &error);
  if (parsed == ParseResult::Help) {
    printHelp();
    return 0;
  }
  if (parsed == ParseResult::Bad || !checkArguments(a, &error)) {
    std::fprintf(stderr, "moxconv: %s (moxconv -h lists the options)\n", error.c_str());
    return 2;
  }
  std::vector<PageInput> inputs;
  if (const int bad = checkInputs(a, &inputs)) return bad;
  TempOutput out;
  if (a.output && !createTempOutput(a.output, &out, &error)) {
    std::fprintf(stderr, "moxconv: %s\n", error.c_str());
    return 1;
  }
  const bool done = runJob(a, a.output ? out.path.c_str() : nullptr, inputs);
  if (!done) {
    discardTempOutput(&out);
    if (a.output) std::fprintf(stderr, "moxconv: failed; %s was not written\n", a.output);
    return 1;
  }
  if (a.output && !commitTempOutput(&out, &error)) {
    std::fprintf(stderr, "moxconv: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
