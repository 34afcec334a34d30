// examples/moxconv/options.h: the command line of the example host: what it asks of the library
// (Arguments), read through one table of options that also makes the help text.
//
// A new option is one row of the table in options.cpp (and a field here when it keeps a value).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Arguments {
  // The job.
  uint32_t type = 0;
  uint32_t languages = 0;
  uint32_t selector = 0;
  uint32_t options = 0;
  uint32_t flags = 0;
  uint32_t dpi = 0;  // of PNM pages; 0 lets the library choose (96 dpi, and no OCR)
  uint32_t mask = 7;  // compression mask: 1 G4, 2 Flate, 4 JPEG (the library's default)
  bool maskGiven = false;
  const char* moduleFolder = nullptr;  // null: found beside moxconv (files.h)
  const char* output = nullptr;        // null: pages are converted and dropped
  // PDF output only.
  const char* creator = nullptr;
  const char* producer = nullptr;
  const char* thumbnail = nullptr;  // a PGM or PPM of at most 106 x 106 pixels
  const char* userPassword = nullptr;
  const char* ownerPassword = nullptr;
  uint32_t bits = 128;
  bool pdfa = false;
  const char* pdfOption = nullptr;  // the last PDF-only option given, for the check
  // The pages, in the order given.
  std::vector<const char*> pages;
};

enum class ParseResult { Parsed, Help, Bad };

// Reads the command line into *a; on Bad, *error says what was wrong.
ParseResult parseArguments(int argc, char** argv, Arguments* a, std::string* error);
// Checks the combination of what was asked (PDF-only options without PDF output, the output's
// extension, options moxconv cannot honour); false with the reason in *error.
bool checkArguments(const Arguments& a, std::string* error);
// The help text of -h: every option with what its values mean.
void printHelp();
bool hasExtension(const char* path, const char* ext);
