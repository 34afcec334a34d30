// bench/ocr/ocr_bench.cpp: pages per second of MOXD_execOCR with the real engine modules against
// tesseract on the same region of the same one-bit page: its API run the same way (one model
// loaded once, one block of text per page, serial) and its command line (a process per page,
// the model loaded each time). The page is rendered with ImageMagick when the bench starts; the
// API is given the same region with the same white margin as the engine modules give it.
//
//   bench_ocr [PAGES]   PAGES recognitions of each, taken in turn (default 20), a quarter as
//                       many command-line runs; English, then Japanese. Prints the medians of
//                       pages per second and the median ratio of the pairs (above 1: faster).
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "examples/moxconv/pnm.h"
#include "interface/job.h"
#include "interface/moxcv2.h"
#include "tests/support/testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  const char* name;
  uint32_t languages;  // the job's language word
  const char* tesseract;
  const char* font;
  const char* text;
};

const Sample kSamples[] = {
    {"English", 0x2, "eng", "DejaVu-Serif",
     "Every page that a host hands the library may carry text: a letter, an invoice, a form\n"
     "with a few lines in a box. The library finds the text regions, chooses an engine for\n"
     "each, and stores what was read in the document analysis beside the page image, so that\n"
     "a PDF reader can search the page and copy its text. This paragraph stands for such a\n"
     "region: six lines of ordinary text at ten points and three hundred dots per inch, the\n"
     "size of a typical office scan, read as one block from the top line to the last one."},
    {"Japanese", 0x1, "jpn", "Noto-Sans-CJK-JP",
     "日本語の文書を読み取る試験です。\n東京都の天気は晴れ、気温は二十度です。\n私は毎朝七時に起きて新聞を読みます。\n"
     "図書館で本を借りて家で読みました。"},
};

bool render(const Sample& s, const std::string& path, PnmImage* img) {
  const std::string cmd = std::string("convert -density 300 -units PixelsPerInch -font ") + s.font +
                          " -pointsize 10 -interline-spacing 8 label:'" + s.text +
                          "' -bordercolor white -border 40 -threshold 50% -type bilevel " + path;
  int status = 0;
  testutil::run(cmd, &status);
  std::vector<PnmImage> images;
  std::string error;
  if (status != 0 || !readPnmFile(path.c_str(), &images, &error) || images.size() != 1) return false;
  *img = std::move(images[0]);
  return true;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One open job of the real engine modules, MOXD_execOCR on the whole page per call.
struct Ours {
  IMGDESC d{};
  uint16_t rect[4] = {};
  std::vector<uint8_t> daof = std::vector<uint8_t>(4 << 20);
  bool open(const Sample& s, PnmImage& img) {
    JOB_resetToLoaded();
    const std::string modules = std::string(MOXCV2_BINARY_DIR) + "/modules/";
    if (MOXC_changepath(modules.c_str()) != 0 || MOXC_modeset(0, s.languages) != 0 ||
        MOXC_exopen(nullptr, 0x1, 0) != 0)
      return false;
    d = describePnm(&img, 300);
    rect[2] = static_cast<uint16_t>(d.width);
    rect[3] = static_cast<uint16_t>(d.height);
    return once();
  }
  bool once() { return MOXD_execOCR(&d, rect, reinterpret_cast<DAOF*>(daof.data()), daof.size(), 1) == 0; }
  ~Ours() { MOXC_close(nullptr); }
};

// Tesseract's API as the engine module drives it: one model, one block per page, serial.
struct Api {
  Pix* pix = nullptr;
  tesseract::TessBaseAPI api;
  int saved = omp_get_max_active_levels();
  bool open(const Sample& s, const PnmImage& img) {
    pix = pixCreate(static_cast<l_int32>(img.width), static_cast<l_int32>(img.height), 1);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t b = 0; b < img.stride; ++b)
        data[y * wpl + b / 4] |= static_cast<l_uint32>(img.pixels[y * img.stride + b]) << (24 - 8 * (b % 4));
    // The engine modules read a region with a white margin of 32 pixels around it; so does
    // the peer (without it tesseract reads the Japanese page about a third slower).
    Pix* framed = pixAddBorder(pix, 32, 0);
    pixDestroy(&pix);
    pix = framed;
    pixSetResolution(pix, 300, 300);
    api.SetVariable("debug_file", "/dev/null");  // as the engine modules run it
    if (api.Init(MOXCV2_TESSDATA, s.tesseract, tesseract::OEM_LSTM_ONLY) != 0) return false;
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    omp_set_max_active_levels(0);
    return once();
  }
  bool once() {
    api.SetImage(pix);
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) return false;
    size_t symbols = 0;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) do {
        std::unique_ptr<char[]> t(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        int l, tp, r, b;
        it->BoundingBox(tesseract::RIL_SYMBOL, &l, &tp, &r, &b);
        symbols += t ? 1 : 0;
      } while (it->Next(tesseract::RIL_SYMBOL));
    return symbols > 0;
  }
  ~Api() {
    omp_set_max_active_levels(saved);
    pixDestroy(&pix);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double timed(F f) {
  const auto t0 = Clock::now();
  if (!f()) return -1;
  return seconds(t0, Clock::now());
}

// The command line: a process per page, the model loaded every time.
double cliPerSecond(const Sample& s, const std::string& path, int pages) {
  const std::string cmd = std::string("OMP_THREAD_LIMIT=1 tesseract ") + path + " /tmp/bench_ocr_cli -l " +
                          s.tesseract + " --psm 6 >/dev/null";
  const auto t0 = Clock::now();
  for (int i = 0; i < pages; ++i)
    if (std::system(cmd.c_str()) != 0) return 0;
  const auto t1 = Clock::now();
  return pages / seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::printf("%-9s %10s %10s %10s %14s %10s\n", "region", "moxcv2/s", "api/s", "cli/s", "mox/api", "mox/cli");
  for (const Sample& s : kSamples) {
    const std::string path = std::string("/tmp/bench_ocr_") + s.name + ".pbm";
    PnmImage img;
    if (!render(s, path, &img)) {
      std::fprintf(stderr, "%s: the page could not be rendered (ImageMagick, fonts)\n", s.name);
      continue;
    }
    Ours ours;
    Api api;
    if (!ours.open(s, img) || !api.open(s, img)) {
      std::fprintf(stderr, "%s: the engines could not start\n", s.name);
      continue;
    }
    // Turn about, page by page, so that the machine's drift falls on both alike; the ratio is
    // the median of the pairs.
    std::vector<double> a, b, ratio;
    for (int i = 0; i < pages; ++i) {
      const double ta = timed([&] { return ours.once(); }), tb = timed([&] { return api.once(); });
      if (ta <= 0 || tb <= 0) return 1;
      a.push_back(ta), b.push_back(tb), ratio.push_back(tb / ta);
    }
    const double cli = cliPerSecond(s, path, std::max(1, pages / 4));
    const double ma = median(a), mb = median(b), r = median(ratio);
    std::printf("%-9s %10.2f %10.2f %10.2f %14.3f %10.3f\n", s.name, 1 / ma, 1 / mb, cli, r, cli ? 1 / ma / cli : 0);
  }
  return 0;
}
