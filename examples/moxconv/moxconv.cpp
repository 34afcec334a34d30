// examples/moxconv/moxconv.cpp: a small host that drives libmoxcv2 through its C exports: it sets
// the mode, opens the output named with -o (its extension chooses PDF, mox or text), hands the
// JPEG and mox pages to MOXC_addimage and every image of a PBM, PGM or PPM file (P4, P5, P6) to
// MOXC_spmake, and closes, printing every status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "interface/moxcv2.h"
#include "pnm.h"

namespace {

struct Arguments {
  uint32_t type = 0;
  uint32_t languages = 0;
  uint32_t selector = 0;
  uint32_t options = 0;
  uint32_t analysis = 0;  // open options of --ocr, --deskew and --direction, added to -p's
  uint32_t flags = 0;
  uint32_t dpi = 0;  // of raw pages; 0 lets the library choose
  uint32_t mask = 7;  // compression mask: 1 G4, 2 Flate, 4 JPEG (the library's default)
  bool maskGiven = false;
  const char* moduleFolder = nullptr;
  const char* output = nullptr;  // null: pages are accepted and dropped
  // PDF output only.
  const char* creator = nullptr;
  const char* producer = nullptr;
  const char* thumbnail = nullptr;  // a PGM or PPM of at most 106 x 106 pixels
  const char* userPassword = nullptr;
  const char* ownerPassword = nullptr;
  uint32_t bits = 128;
  bool pdfa = false;
};

// Long options and whether they take a value; they are skipped when pages are collected.
struct LongOption {
  const char* name;
  bool value;
};
constexpr LongOption kLongOptions[] = {
    {"--creator", true},  {"--producer", true},       {"--thumbnail", true}, {"--password", true},
    {"--owner-password", true}, {"--bits", true},      {"--pdfa", false},
    {"--deskew", false},  {"--direction", false},     {"--ocr", true},
};

const LongOption* longOption(const char* arg) {
  for (const LongOption& o : kLongOptions)
    if (std::strcmp(arg, o.name) == 0) return &o;
  return nullptr;
}

void usage() {
  std::fprintf(stderr,
               "usage: moxconv [-t TYPE] [-l LANGUAGES] [-s SELECTOR] [-p OPTIONS] [-f FLAGS]\n"
               "               [-r DPI] [-c MASK] [-m MODULE-FOLDER] [-o OUTPUT.pdf|.mox|.txt]\n"
               "               [PAGE.jpg|.mox|.pbm|.pgm|.ppm|.pnm ...]\n"
               "  numbers may be decimal or 0x-hexadecimal; without -o pages are dropped;\n"
               "  -r gives the resolution of PNM pages (default: the library's 96 dpi);\n"
               "  -c the compression mask of raw pages: 1 G4, 2 Flate, 4 JPEG (default 7)\n"
               "Page analysis: [--deskew] [--direction] [--ocr LANGUAGES] (open options 0x2,\n"
               "  0x4, 0x1; LANGUAGES is the language word of -l, e.g. 0x2 Latin, 0x1 Japanese)\n"
               "PDF output: [--creator TEXT] [--producer TEXT] [--pdfa] [--thumbnail SMALL.pgm|.ppm]\n"
               "            [--password USER] [--owner-password OWNER] [--bits 40|128]\n");
}

bool parseNumber(const char* text, uint32_t* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != 0 || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// 0 parsed, 1 asked for help, 2 bad arguments.
int parseArguments(int argc, char** argv, Arguments* a) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return 1;
    if (const LongOption* o = longOption(arg)) {
      if (o->value && i + 1 >= argc) return 2;
      const char* value = o->value ? argv[++i] : nullptr;
      if (std::strcmp(arg, "--creator") == 0) a->creator = value;
      else if (std::strcmp(arg, "--producer") == 0) a->producer = value;
      else if (std::strcmp(arg, "--thumbnail") == 0) a->thumbnail = value;
      else if (std::strcmp(arg, "--password") == 0) a->userPassword = value;
      else if (std::strcmp(arg, "--owner-password") == 0) a->ownerPassword = value;
      else if (std::strcmp(arg, "--pdfa") == 0) a->pdfa = true;
      else if (std::strcmp(arg, "--deskew") == 0) a->analysis |= 0x2;
      else if (std::strcmp(arg, "--direction") == 0) a->analysis |= 0x4;
      else if (std::strcmp(arg, "--ocr") == 0) {
        if (!parseNumber(value, &a->languages)) return 2;
        a->analysis |= 0x1;
      }
      else if (!parseNumber(value, &a->bits) || (a->bits != 40 && a->bits != 128)) return 2;
      continue;
    }
    if (arg[0] == '-' && arg[1] != 0 && arg[2] == 0) {
      if (i + 1 >= argc) return 2;
      const char* value = argv[++i];
      uint32_t* target = nullptr;
      switch (arg[1]) {
        case 't': target = &a->type; break;
        case 'l': target = &a->languages; break;
        case 's': target = &a->selector; break;
        case 'p': target = &a->options; break;
        case 'f': target = &a->flags; break;
        case 'r': target = &a->dpi; break;
        case 'c': target = &a->mask; a->maskGiven = true; break;
        case 'm': a->moduleFolder = value; continue;
        case 'o': a->output = value; continue;
        default: return 2;
      }
      if (!parseNumber(value, target)) return 2;
      continue;
    }
    if (arg[0] == '-') return 2;
  }
  return 0;
}

bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != 0 && arg[2] == 0; }

bool hasExtension(const char* path, const char* ext) {
  const size_t n = std::strlen(path), e = std::strlen(ext);
  return n >= e && strcasecmp(path + n - e, ext) == 0;
}

bool isPnm(const char* path) {
  return hasExtension(path, ".pbm") || hasExtension(path, ".pgm") ||
         hasExtension(path, ".ppm") || hasExtension(path, ".pnm");
}

// Every image of a PNM file as one page; 0, or 1 when the file or a page failed.
int addPnmPages(const char* path, uint32_t dpi) {
  std::vector<PnmImage> images;
  std::string error;
  if (!readPnmFile(path, &images, &error)) {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    return 1;
  }
  int failed = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    IMGDESC page = describePnm(&images[i], dpi);
    const int32_t rc = MOXC_spmake(&page);
    std::printf("%s[%zu]: %d\n", path, i + 1, rc);
    if (rc < 0) failed = 1;
  }
  return failed;
}

// Hands every page argument to the library; 0, or 1 when a page failed.
int addPages(int argc, char** argv, uint32_t dpi) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (isOption(argv[i])) {
      ++i;
      continue;
    }
    if (const LongOption* o = longOption(argv[i])) {
      if (o->value) ++i;
      continue;
    }
    const char* page = argv[i];
    if (isPnm(page)) {
      failed |= addPnmPages(page, dpi);
      continue;
    }
    if (!hasExtension(page, ".jpg") && !hasExtension(page, ".jpeg") &&
        !hasExtension(page, ".mox")) {
      std::fprintf(stderr, "%s: this page format is not read yet\n", page);
      failed = 1;
      continue;
    }
    const int32_t rc = MOXC_addimage(page);
    std::printf("%s: %d\n", page, rc);
    if (rc < 0) failed = 1;
  }
  return failed;
}

int report(const char* what, int32_t status) {
  std::printf("%s: %d\n", what, status);
  return status < 0 ? 1 : 0;
}

// The PDF settings asked for on the command line, in the order a document needs them: all of
// them before the first page (encryption, document information and PDF/A are refused once the
// document has started, and a thumbnail starts it).
int pdfSettings(const Arguments& a) {
  int failed = 0;
  if (a.userPassword || a.ownerPassword) {
    const uint32_t mode = a.bits == 40 ? 1 : 2;
    const uint32_t everything = 0xFFFFFFFCu;
    failed |= report("password", MOXC_PDFpassword(mode, everything,
                                                  a.ownerPassword ? a.ownerPassword : "",
                                                  a.userPassword ? a.userPassword : ""));
  }
  if (a.pdfa) {
    // Settings code 150: PDF writer flags (0x200 PDF/A-1b), Creator and Producer.
    uint8_t rec[24] = {};
    const uint16_t version = 1, size = sizeof rec;
    const uint32_t flags = 0x200;
    std::memcpy(rec, &version, 2);
    std::memcpy(rec + 2, &size, 2);
    std::memcpy(rec + 4, &flags, 4);
    std::memcpy(rec + 8, &a.creator, sizeof a.creator);
    std::memcpy(rec + 16, &a.producer, sizeof a.producer);
    failed |= report("pdfa", MOXC_submodeset(150, reinterpret_cast<SUBMODEREC*>(rec)) == 0 ? 0 : -1);
  } else if (a.creator || a.producer) {
    failed |= report("creator", MOXC_PDFcreator(a.creator, a.producer));
  }
  if (a.thumbnail) {
    std::vector<PnmImage> images;
    std::string error;
    if (!readPnmFile(a.thumbnail, &images, &error) || images.empty() ||
        images[0].format == MOXC_FMT_BILEVEL) {
      std::fprintf(stderr, "%s: not a PGM or PPM thumbnail\n", a.thumbnail);
      return 1;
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
    failed |= report("thumbnail", MOXC_PDFthumbnail(samples.data(), samples.size(), t.width,
                                                    t.height, colour ? 1 : 0, 0));
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  const int parsed = parseArguments(argc, argv, &a);
  if (parsed != 0) {
    usage();
    return parsed == 1 ? 0 : 2;
  }
  if (a.moduleFolder && report("changepath", MOXC_changepath(a.moduleFolder))) return 1;
  if (report("modeset", MOXC_exmodeset(a.type, a.languages, a.selector))) return 1;
  if (a.maskGiven) {
    // Settings code 0: the compression mask.
    uint8_t rec[8] = {};
    const uint16_t version = 1, size = sizeof rec;
    std::memcpy(rec, &version, 2);
    std::memcpy(rec + 2, &size, 2);
    std::memcpy(rec + 4, &a.mask, 4);
    if (report("mask", MOXC_submodeset(0, reinterpret_cast<SUBMODEREC*>(rec)))) return 1;
  }
  if (report("open", MOXC_exopen(a.output, a.options | a.analysis, a.flags))) return 1;
  int pagesFailed = 0;
  if (a.output && hasExtension(a.output, ".pdf")) pagesFailed |= pdfSettings(a);
  pagesFailed |= addPages(argc, argv, a.dpi);
  uint64_t size = 0;
  const int32_t closed = MOXC_exclose(&size);
  std::printf("bytes: %llu\n", static_cast<unsigned long long>(size));
  return report("close", closed) | pagesFailed;
}
