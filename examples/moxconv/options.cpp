// examples/moxconv/options.cpp: the table of command-line options of the example host: each row
// gives the option's names, how its value is taken and its help text, so that parsing and -h can
// never disagree.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Base 0 lets the prefix choose the base: 255 and 0xFF both give 255, and a leading 0 means octal,
// so 010 gives 8. The whole text must be the number. *out is written only on success, so a refused
// value leaves the field as it was.
bool parseNumber(const char* text, uint32_t* out) {
  if (!text || !*text) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would make
  // a good number look bad.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  // With no digits at all, end stays at the start of the text, so *end catches that case as well
  // as trailing characters such as the x of 12x. The minus sign needs its own test because
  // strtoull accepts it and wraps the value round into the unsigned range.
  if (errno != 0 || *end != 0 || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Options whose bits add up, in whatever order they are given.
bool addBits(const char* text, uint32_t* word) {
  // Parsed into a local first, so that a bad number adds nothing to the word. -p 0x1 followed by
  // -p 0x2 leaves 0x3, and --deskew and --direction add to the same word.
  uint32_t bits = 0;
  if (!parseNumber(text, &bits)) return false;
  *word |= bits;
  return true;
}

// A row is a heading (longName null, only help used), a flag (valueName null) or an option with a
// value. The order of rows matters: the help prints them as they stand, and an option belongs to
// the nearest heading above it.
struct OptionRow {
  char shortName;         // 0: long form only
  const char* longName;   // without the leading "--"; null: the row is a heading
  const char* valueName;  // shown in the help; null for a flag
  // The lambdas of the table capture nothing, so they convert to plain function pointers and the
  // table can be constexpr. A flag gets a null value.
  bool (*apply)(Arguments* a, const char* value);  // false: the value is not accepted
  const char* help;       // wrapped by printHelp; lines after the first '\n' list values
};

// isPdfOnly recognises the group by this text, so the heading row and the comparison share one
// constant.
constexpr const char* kPdfHeading = "PDF output only:";

// clang-format off
constexpr OptionRow kOptions[] = {
    {0, nullptr, nullptr, nullptr, "The job:"},
    {'o', "output", "FILE",
     [](Arguments* a, const char* v) { a->output = v; return true; },
     "the output, chosen by its extension; written under a temporary name beside it and "
     "renamed only when the whole run succeeded; without -o the pages are converted and "
     "dropped\n"
     ".pdf a PDF document\n"
     ".mox a stored-page file (moxconv reads it back as pages)\n"
     ".txt the recognised text (needs OCR: -l)"},
    {'t', "type", "TYPE",
     [](Arguments* a, const char* v) { return parseNumber(v, &a->type); },
     "page type:\n"
     "0 image pages (default; 23 the same)\n"
     "1 analysis only: no image, the page carries its size and recognised text\n"
     "2 compact pages: text masks over a reduced background (20, 21 variants of it)\n"
     "3 colour layers"},
    {'l', "languages", "MASK",
     [](Arguments* a, const char* v) { return parseNumber(v, &a->languages); },
     "OCR languages, bits added (default 0: no OCR):\n"
     "0x1 Japanese\n"
     "0x2 the basic Latin-script language\n"
     "0x4 Chinese (simplified; traditional with -s 0x100)\n"
     "0x100000 Korean\n"
     "0x8 to 0x8000 the languages of the group that -s chooses"},
    {'s', "selector", "SEL",
     [](Arguments* a, const char* v) { return parseNumber(v, &a->selector); },
     "the language group of -l 0x8 to 0x8000, plus 0x100 for traditional Chinese:\n"
     "0 ISO 8859-1 (default; 13 languages, 0x8 to 0x8000)\n"
     "1 ISO 8859-2 (0x8 to 0x80)\n"
     "2 ISO 8859-4 (0x8 to 0x20)\n"
     "3 ISO 8859-5, 4 ISO 8859-7 (0x8 each)\n"
     "5 ISO 8859-9 (0x2000)\n"
     "128, 129, 130, 131 every language of 8859-1, -2, -4, -5"},
    {'p', "options", "MASK",
     [](Arguments* a, const char* v) { return addBits(v, &a->options); },
     "open options, bits added:\n"
     "0x1 recognise text (OCR; needs -l)\n"
     "0x2 measure the skew and deskew the page\n"
     "0x4 turn the page to its reading direction (needs -l)\n"
     "0x8 report output errors as they are (-1901 to -1917)\n"
     "0x20 Unicode text output (UTF-16LE); with 0x40 UTF-8; with 0x80 no byte-order mark\n"
     "0x100 PDF: a turn becomes the page's rotation instead of turning its pixels\n"
     "0x200, 0x400, 0x600 turn every page by 90, 180, 270 degrees\n"
     "(0x10, UTF-16 names, is not taken: moxconv hands the library UTF-8 names)"},
    {0, "deskew", nullptr,
     [](Arguments* a, const char*) { a->options |= 0x2; return true; },
     "the same as -p 0x2"},
    {0, "direction", nullptr,
     [](Arguments* a, const char*) { a->options |= 0x4; return true; },
     "the same as -p 0x4 (needs -l)"},
    {0, "ocr", "MASK",
     [](Arguments* a, const char* v) { a->options |= 0x1; return parseNumber(v, &a->languages); },
     "recognise text in these languages: the same as -l MASK -p 0x1"},
    {'f', "flags", "MASK",
     [](Arguments* a, const char* v) { return parseNumber(v, &a->flags); },
     "open flags, bits added:\n"
     "0x1 binarise grey and colour pages for detection (and, without 0x4, pages of text "
     "output before analysis)\n"
     "0x4 analyse an edge image beside the binarised one"},
    {'r', "dpi", "DPI",
     [](Arguments* a, const char* v) { return parseNumber(v, &a->dpi); },
     "resolution of PNM pages (JPEG and mox pages carry their own); without it the "
     "library takes 96 dpi and recognises no text on them (such a page answers 1004)"},
    {'c', "compression", "MASK",
     [](Arguments* a, const char* v) {
       // startJob sends the mask to the library only when this is set; otherwise the library keeps
       // its own default.
       a->maskGiven = true;
       return parseNumber(v, &a->mask);
     },
     "compression of PNM pages, bits added (default 7):\n"
     "1 G4 for one-bit pages\n"
     "2 Flate\n"
     "4 JPEG for grey and colour pages\n"
     "grey and colour pages take JPEG, then Flate; one-bit pages G4, then Flate; else "
     "raw rows"},
    {'m', "modules", "FOLDER",
     [](Arguments* a, const char* v) { a->moduleFolder = v; return true; },
     "folder of the run-time modules (PDF security, recognisers); default: the build "
     "tree's modules/, or lib/moxcv2/ of the installed tree, found from moxconv's own place"},
    {0, nullptr, nullptr, nullptr, kPdfHeading},
    {0, "creator", "TEXT",
     [](Arguments* a, const char* v) { a->creator = v; return true; },
     "document information: Creator (less than 128 bytes)"},
    {0, "producer", "TEXT",
     [](Arguments* a, const char* v) { a->producer = v; return true; },
     "document information: Producer (less than 128 bytes)"},
    {0, "pdfa", nullptr,
     [](Arguments* a, const char*) { a->pdfa = true; return true; },
     "PDF/A-1b (refused together with a password)"},
    {0, "thumbnail", "FILE",
     [](Arguments* a, const char* v) { a->thumbnail = v; return true; },
     "thumbnail of the first page: a PGM or PPM of at most 106 x 106 pixels"},
    {0, "password", "USER",
     [](Arguments* a, const char* v) { a->userPassword = v; return true; },
     "encrypt with this user password (needs the security module)"},
    {0, "owner-password", "OWNER",
     [](Arguments* a, const char* v) { a->ownerPassword = v; return true; },
     "encrypt with this owner password"},
    {0, "bits", "40|128",
     [](Arguments* a, const char* v) {
       // The number is stored before it is compared, so 64 lands in bits and is then refused;
       // parsing ends there and the run never uses it.
       return parseNumber(v, &a->bits) && (a->bits == 40 || a->bits == 128);
     },
     "RC4 key length of the encryption (default 128)"},
    {'h', "help", nullptr, [](Arguments*, const char*) { return true; }, "this text"},
};
// clang-format on

const OptionRow* findOption(const char* arg) {
  // Names match only as a whole: -o and --output are found, while -oFILE, --output=FILE and joined
  // short flags are not. The value is always the next argument.
  if (arg[0] != '-') return nullptr;
  for (const OptionRow& o : kOptions) {
    // A heading has no long name, and strcmp must not be given null.
    if (!o.longName) continue;
    if (arg[1] == '-' && std::strcmp(arg + 2, o.longName) == 0) return &o;
    if (arg[1] != '-' && o.shortName && arg[1] == o.shortName && arg[2] == 0) return &o;
  }
  return nullptr;
}

// Whether the row lies under the heading of the PDF-only options.
bool isPdfOnly(const OptionRow* o) {
  bool pdf = false;
  for (const OptionRow& row : kOptions) {
    // Each heading switches the state on or off, so a further group placed after the PDF one would
    // end it.
    if (!row.longName) pdf = std::strcmp(row.help, kPdfHeading) == 0;
    // Rows are compared by address, so o must point into kOptions, as the result of findOption
    // does.
    if (&row == o) return pdf;
  }
  return false;
}

// "  NAMES  help": the help wrapped in a column of its own, its value lines indented.
void printWrapped(const char* names, const char* help) {
  constexpr int kNamesColumns = 24, kHelpColumns = 62, kValueIndent = 2, kHanging = 2;
  // Names too wide for their column get a line of their own. The four leading columns plus
  // "--owner-password OWNER" make 26, more than 24, so that help starts on the next line.
  const bool ownLine = static_cast<int>(std::strlen(names)) > kNamesColumns;
  if (ownLine) std::printf("  %s\n", names);
  const char* first = ownLine ? "" : names;
  int lineIndent = 0;  // of the current line of the help (0 for the description)
  int indent = 0;      // of the current piece: continuations of a value line hang further
  while (*help) {
    const char* lineEnd = std::strchr(help, '\n');
    int length = static_cast<int>(lineEnd ? lineEnd - help : std::strlen(help));
    const int room = kHelpColumns - indent;
    // Steps back from the limit to a space, which may stand exactly at the limit. Reading
    // help[room] is within the text because the piece is longer than room.
    if (length > room) {
      length = room;
      while (length > 0 && help[length] != ' ') --length;
      // A word wider than the column is cut at the limit; a length of 0 would print empty lines
      // forever.
      if (length == 0) length = room;
    }
    std::printf("  %-*s %*s%.*s\n", kNamesColumns, first, indent, "", length, help);
    first = "";
    help += length;
    while (*help == ' ') ++help;
    // Set for a continuation of the same line: 0 in the description, 2 + 2 = 4 under a value line,
    // which leaves 62 - 4 = 58 columns. If a newline follows instead, the next lines replace it.
    indent = lineIndent ? lineIndent + kHanging : 0;
    if (*help == '\n') {
      ++help;
      indent = lineIndent = kValueIndent;
    }
  }
}

}  // namespace

// Compares the end of the path without regard to case, so ext must bring its dot: for a.PDF and
// .pdf the comparison starts at path + 1. The length test keeps that start from falling before the
// path.
bool hasExtension(const char* path, const char* ext) {
  const size_t n = std::strlen(path), e = std::strlen(ext);
  return n >= e && strcasecmp(path + n - e, ext) == 0;
}

ParseResult parseArguments(int argc, char** argv, Arguments* a, std::string* error) {
  bool pagesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" counts as a page, as does everything after "--", even when it begins with a dash.
    if (pagesOnly || arg[0] != '-' || arg[1] == 0) {
      a->pages.push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      pagesOnly = true;
      continue;
    }
    const OptionRow* o = findOption(arg);
    if (!o) {
      *error = std::string("unknown option ") + arg;
      return ParseResult::Bad;
    }
    // Help wins at once: later arguments are not looked at, and main prints the text without
    // calling checkArguments.
    if (o->shortName == 'h') return ParseResult::Help;
    const char* value = nullptr;
    if (o->valueName) {
      if (i + 1 >= argc) {
        *error = std::string(arg) + " needs a value (" + o->valueName + ")";
        return ParseResult::Bad;
      }
      // Taken whatever it looks like, even with a leading dash. The fields keep pointers into
      // argv, which lasts for the whole run.
      value = argv[++i];
    }
    // Flag rows always return true, so value is not null where the message appends it.
    if (!o->apply(a, value)) {
      *error = std::string("value not accepted for ") + arg + ": " + value;
      return ParseResult::Bad;
    }
    if (isPdfOnly(o)) a->pdfOption = arg;
  }
  return ParseResult::Parsed;
}

// Runs after the whole line is parsed, so -o may stand before or after the options that depend on
// it.
bool checkArguments(const Arguments& a, std::string* error) {
  if (a.output && !hasExtension(a.output, ".pdf") && !hasExtension(a.output, ".mox") &&
      !hasExtension(a.output, ".txt")) {
    *error = std::string(a.output) + ": the extension chooses the output: .pdf, .mox or .txt";
    return false;
  }
  if (a.options & 0x10) {
    *error = "option 0x10 (UTF-16 names) is not taken: moxconv hands the library UTF-8 names";
    return false;
  }
  if (a.pdfOption && !(a.output && hasExtension(a.output, ".pdf"))) {
    *error = std::string(a.pdfOption) + " is a PDF option: it needs a .pdf output";
    return false;
  }
  return true;
}

void printHelp() {
  std::printf(
      "usage: moxconv [OPTION...] [-o OUTPUT.pdf|.mox|.txt] [--] PAGE...\n"
      "Converts pages (JPEG .jpg .jpeg, stored pages .mox, PBM PGM PPM .pbm .pgm .ppm .pnm,\n"
      "several images a file) into one output through libmoxcv2. Numbers are decimal or\n"
      "0x-hexadecimal.\n");
  for (const OptionRow& o : kOptions) {
    if (!o.longName) {
      std::printf("\n%s\n", o.help);
      continue;
    }
    char names[64];
    // Without a short name four blanks stand in for "-o, ", which keeps the long names in one
    // column.
    std::snprintf(names, sizeof names, "%s%c%s--%s%s%s", o.shortName ? "-" : " ",
                  o.shortName ? o.shortName : ' ', o.shortName ? ", " : "  ", o.longName,
                  o.valueName ? " " : "", o.valueName ? o.valueName : "");
    printWrapped(names, o.help);
  }
  // This text is itself the printf format, so a percent sign in it would have to be doubled; the
  // help texts of the table are passed as arguments and need no such care.
  std::printf(
      "\nEvery library call is printed with its status and what it means: 0 done, negative\n"
      "an error, positive a warning after which the work was done (the names are in\n"
      "moxcv2.h). On a terminal a long job shows which page it is at.\n"
      "Exit status: 0 the output was written (warnings are printed), 1 a setting or a page\n"
      "failed (no output is left; an existing file of that name is kept as it was), 2 the\n"
      "command line was not understood.\n");
}
