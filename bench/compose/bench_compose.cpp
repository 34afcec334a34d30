// bench/compose/bench_compose.cpp: time of the compact composer's five steps on an A4 300 dpi
// colour page (rendered by ImageMagick: columns of black text, coloured headings and paragraphs on
// white and tinted paper, a photograph), against JPEG-coding the same page at quality 50 with the
// library's encoder and with libjpeg-turbo; prints milliseconds a page and the ratios.
//
// With --report it also writes the compact page as a PDF and prints the sizes of the compact page,
// of the page as one quality-50 JPEG and of DjVuLibre's compound page (cjb2 mask, djvumake with
// the page as PPM) on the same page, and each one's PSNR over the text regions against the source
// (the compact page rendered by pdftoppm, the DjVu page by ddjvu). Needs convert; --report also
// pdftoppm, cjb2, djvumake and ddjvu.
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/jio.h"
#include "compose/cmp.h"
#include "imageprep/binarise.h"
#include "interface/pagebuild.h"
#include "interface/pagerec.h"
#include "interface/sink.h"
#include "layout/daof.h"
#include "pdf/pdfw.h"
#include "pdf/pdfw_page.h"
#include "platform/le.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One rendered page feeds both halves of the program. drawPage has convert write it, load turns it
// into a padded BGR raster and a bilevel one, and inkBox narrows the drawn areas to the text boxes
// that daofOf writes into a region table. timeSteps runs the five steps on that table and keeps
// the smallest time of each. report builds a PDF of the same page, runs the outside tools and
// scores each rendering against Page::rgb. The two halves share only the loaded Page and the files
// under the dir() prefix, so drawPage and load must have succeeded before either runs.
inline constexpr int32_t kWidth = 2480, kHeight = 3508, kDpi = 300;
inline constexpr int kRounds = 5;

// Corner and size in page pixels; the loops over a block treat x + w and y + h as exclusive ends.
struct Block {
  int32_t x, y, w, h;  // the area the text is drawn in (its ink box is found after rendering)
};

// A file name prefix, not a folder: appending "page.ppm" gives bench/compose_page.ppm.
std::string dir() { return std::string(MOXCV2_BINARY_DIR) + "/bench/compose_"; }

// Hands back the raw status of std::system. drawPage takes nonzero as failure; report ignores it
// and finds out by whether the expected files can be read.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// The text lambda cycles through these with i % 4, so an eight-line paragraph holds the set twice.
// They go to the shell inside single quotes, so a line must not contain an apostrophe.
const char* kLines[] = {"The quick brown fox jumps over the lazy dog, twice.",
                        "Pack my box with five dozen liquor jugs at once.",
                        "Sphinx of black quartz, judge my vow, said she.",
                        "How vexingly quick daft zebras jump at dawn."};

// Draws the page and lists its text areas.
std::string drawPage(std::vector<Block>* blocks) {
  // The fixed seed keeps the photograph the same from run to run. Its rectangle, 900 by 700 at
  // (1420, 2500), is repeated as numbers in inkBox and daofOf, and the three must change together.
  // Density 300 makes point sizes scale to the page's resolution.
  std::string cmd = "convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                    " xc:white -fill 'rgb(250,238,200)' -draw 'rectangle 0,2300 2479,3507'"
                    " \\( -seed 3 -size 900x700 plasma:orange-navy -blur 0x2 \\) -geometry +1420+2500"
                    " -composite -font DejaVu-Sans -density 300";
  // Adds one annotate operation to the command and records the area it may cover; y is the
  // baseline of the first line.
  auto text = [&](int32_t x, int32_t y, int32_t points, const char* colour, int lines) {
    std::string t;
    for (int i = 0; i < lines; ++i) t += std::string(i ? "\n" : "") + kLines[i % 4];
    cmd += " -pointsize " + std::to_string(points) + " -fill '" + colour + "' -annotate +" + std::to_string(x) +
           "+" + std::to_string(y) + " '" + t + "'";
    // 1.2 times the type size in pixels, in integer steps from left to right: 9 points give 37
    // pixels, then 44.
    const int32_t lineH = points * 300 / 72 * 6 / 5;
    // Starts a line height above the baseline to take in the ascenders, with one line height to
    // spare in all. Eight lines of 9 points at y = 500 cover rows 456 to 851, clear of the next
    // paragraph's area, which starts at 906.
    blocks->push_back(Block{x - 8, y - lineH, 2480 - x, lineH * (lines + 1)});
  };
  text(150, 250, 20, "rgb(190,30,30)", 1);
  for (int b = 0; b < 4; ++b) text(150, 500 + 450 * b, 9, "black", 8);
  text(150, 2400, 14, "rgb(20,60,150)", 1);
  text(150, 2600, 9, "rgb(20,40,140)", 6);
  text(150, 3100, 9, "black", 6);
  const std::string path = dir() + "page.ppm";
  // Depth 8 makes each sample one byte, which load relies on when it reads three bytes a pixel.
  cmd += " -depth 8 ppm:'" + path + "'";
  if (sh(cmd) != 0) return "";
  return path;
}

// The two descriptors point into bgr and bits of the same object. Those vectors must not be
// resized after load, and a copied Page would still point at the original's pixels.
struct Page {
  Bytes rgb;  // as rendered: red, green, blue
  Bytes bgr, bits;
  int32_t stride = 0, bstride = 0;
  IMGDESC colour{}, bilevel{};
  std::vector<Block> boxes;  // ink boxes of the text areas
};

// Accepts a P6 file of exactly the page size and derives the other rasters from it.
bool load(const std::string& path, Page* p) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  int w = 0, h = 0, m = 0;
  if (std::fscanf(f, "P6 %d %d %d", &w, &h, &m) != 3 || w != kWidth || h != kHeight) {
    std::fclose(f);
    return false;
  }
  // One whitespace byte separates the header from the samples; left unread, it would shift every
  // channel by one.
  std::fgetc(f);
  p->rgb.resize(size_t(w) * h * 3);
  const bool ok = std::fread(p->rgb.data(), 1, p->rgb.size(), f) == p->rgb.size();
  std::fclose(f);
  p->stride = (w * 3 + 3) & ~3;
  // Rows of bits are padded to 32-bit words: 2480 pixels need 310 bytes and take 312.
  p->bstride = ((w + 31) / 32) * 4;
  p->bgr.assign(size_t(p->stride) * h, 0);
  // Reverses the channel order, as 2 - k picks blue for k = 0, and moves from packed rows to
  // padded ones.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) p->bgr[size_t(y) * p->stride + 3 * x + k] = p->rgb[(size_t(y) * w + x) * 3 + 2 - k];
  p->colour = IMGDESC{p->bgr.data(), p->stride, uint32_t(w), uint32_t(h), kDpi, kDpi, MOXC_FMT_COLOUR, 0, 0, nullptr};
  p->bits.assign(size_t(p->bstride) * h, 0);
  int32_t threshold = 0;
  if (BIN_toBilevel(&p->colour, p->bits.data(), p->bstride, &threshold) != 0) return false;
  // Size and resolution carry over from the colour descriptor; only the pixels, stride and format
  // differ.
  p->bilevel = p->colour;
  p->bilevel.pixels = p->bits.data();
  p->bilevel.stride = p->bstride;
  p->bilevel.format = MOXC_FMT_BILEVEL;
  return ok;
}

// Ink box of a text area: its pixels that are dark or strongly coloured, outside the photograph.
Block inkBox(const Page& p, const Block& a) {
  // The limits start inside out, so the first pixel accepted sets all four.
  int32_t x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  for (int32_t y = std::max(0, a.y); y < std::min(kHeight, a.y + a.h); ++y)
    for (int32_t x = std::max(0, a.x); x < std::min(kWidth, a.x + a.w); ++x) {
      if (x >= 1420 && x < 2320 && y >= 2500 && y < 3200) continue;  // the photograph
      const uint8_t* q = &p.rgb[(size_t(y) * kWidth + x) * 3];
      // Tests the smallest channel, so a saturated colour counts as ink: the red heading
      // (190,30,30) gives 30 and is kept, while the tint (250,238,200) gives 200 and is passed
      // over.
      if (std::min({q[0], q[1], q[2]}) > 140) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  // x1 and y1 are the last ink pixels themselves, hence the + 1.
  return Block{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Builds a 16-byte header and 48-byte records: the whole page first, then the text boxes, then the
// photograph. The eight text boxes make ten records, so the length field holds 16 + 480 = 496,
// while the buffer stays at 1 MiB.
Bytes daofOf(const Page& p) {
  Bytes d(1 << 20, 0);
  const uint32_t n = static_cast<uint32_t>(p.boxes.size()) + 2;
  wrLe32(&d[0], 16 + 48 * n);
  wrLe16(&d[4], static_cast<uint16_t>(n));
  wrLe16(&d[6], kWidth);
  wrLe16(&d[8], kHeight);
  wrLe16(&d[10], kDpi);
  d[12] = 3;
  // i counts from 0 but the number stored in the record counts from 1. Coordinates are cut to 16
  // bits, which the page size fits.
  auto rec = [&](uint32_t i, Block b, uint16_t kind) {
    uint8_t* r = &d[16 + 48 * i];
    wrLe16(r, static_cast<uint16_t>(i + 1));
    wrLe16(r + 2, static_cast<uint16_t>(b.x));
    wrLe16(r + 4, static_cast<uint16_t>(b.y));
    wrLe16(r + 6, static_cast<uint16_t>(b.w));
    wrLe16(r + 8, static_cast<uint16_t>(b.h));
    wrLe16(r + 10, kind);
    // Records after the first carry 1 here, the number stored in the page's own record.
    if (i) wrLe16(r + 14, 1);
    if (kind == DAOF_KIND_TEXT) r[DAOF_R_TEXT_DIRECTION] = 1;
  };
  rec(0, Block{0, 0, kWidth, kHeight}, DAOF_KIND_AREA);
  // The page record also holds how many records follow it, nine for eight text boxes.
  wrLe16(&d[16 + 32], static_cast<uint16_t>(n - 1));
  for (uint32_t i = 0; i < p.boxes.size(); ++i) rec(i + 1, p.boxes[i], DAOF_KIND_TEXT);
  rec(n - 1, Block{1420, 2500, 900, 700}, DAOF_KIND_PICTURE);
  return d;
}

// steady_clock cannot be set back, so a change of the system time does not disturb a measurement.
double ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Each field holds the best time so far in milliseconds; 1e30 lets the first measurement replace
// it.
struct Timing {
  double step[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
  double ours = 1e30, turbo = 1e30;
};

void timeSteps(const Page& src, Timing* t) {
  const Bytes daof0 = daofOf(src);
  uint32_t options[CMP_OPTION_WORDS] = {1, 4, 1, 0, 30, 2, 0, 0, 0, 255, 0, 0, 0, 0};
  for (int round = 0; round < kRounds; ++round) {
    // The steps get writable pointers, so a round starts from fresh copies and not from the last
    // round's results. The copying is outside the timed calls.
    Bytes daof = daof0, page = src.bgr, bits = src.bits;
    Bytes work(CMP_WORK_BYTES);
    const CMP_IMAGE pg{page.data(), src.stride, kWidth, kHeight, kDpi, CMP_CODE_RGB};
    const CMP_IMAGE bl{bits.data(), src.bstride, kWidth, kHeight, kDpi, CMP_CODE_BILEVEL};
    int32_t rc[5] = {};
    // Elements of a braced list are evaluated from left to right, which runs the steps in order.
    // They need it, since they hand results on through the same daof and work buffers.
    const double d[5] = {
        ms([&] { rc[0] = CMP_screenRegions(&bl, daof.data(), &pg); }),
        ms([&] { rc[1] = CMP_segmentRegions(daof.data(), daof.size(), &bl, work.data()); }),
        ms([&] { rc[2] = CMC_assignTextColours(daof.data(), daof.size(), &pg, &bl, work.data()); }),
        ms([&] { rc[3] = CMP_buildMasks(daof.data(), daof.size(), &pg, &bl, &bl, work.data(), options); }),
        ms([&] { rc[4] = CMP_buildBackground(daof.data(), daof.size(), &pg, options); })};
    for (int k = 0; k < 5; ++k) {
      // A failing step is reported on stderr, but its time still enters the minimum.
      if (rc[k] != 0) std::fprintf(stderr, "step %d answered %d\n", k + 1, rc[k]);
      t->step[k] = std::min(t->step[k], d[k]);
    }
  }
  Bytes out(size_t(src.stride) * kHeight);
  tjhandle tj = tjInitCompress();
  for (int round = 0; round < kRounds; ++round) {
    uint64_t length = 0;
    t->ours = std::min(t->ours, ms([&] { JIO_encodeToMemory(&src.colour, 50, out.data(), out.size(), &length); }));
    // With a null buffer the library allocates its own output, so allocation and tjFree fall
    // within this time; the other encoder writes into out, allocated beforehand.
    t->turbo = std::min(t->turbo, ms([&] {
      unsigned char* buf = nullptr;
      unsigned long size = 0;
      tjCompress2(tj, src.bgr.data(), kWidth, src.stride, kHeight, TJPF_BGR, &buf, &size, TJSAMP_420, 50, 0);
      tjFree(buf);
    }));
  }
  tjDestroy(tj);
}

// --report ---------------------------------------------------------------------------------------

Bytes compactPdf(const Page& src) {
  // Takes the page through the page record and the PDF writer instead of calling the five steps
  // directly. An empty result means failure.
  Bytes daof = daofOf(src);
  // 8 MiB plus a thirty-second of the colour raster, 9,204,218 bytes for this page; the PDF buffer
  // gets the same size.
  const uint64_t size = 0x800000 + uint64_t(src.stride) * kHeight / 32;
  Bytes rec(size);
  PREC_init(rec.data(), size, 2);
  PREC_putPart(rec.data(), size, 1, daof.data());
  PREC_COMPACTREQ req{};
  req.quality = 30;
  req.halve = 1;
  IMGDESC colour = src.colour, bilevel = src.bilevel;
  // The compressor works on its own copy of the bits, because report later writes src.bits out as
  // the DjVu mask.
  Bytes bits = src.bits;
  bilevel.pixels = bits.data();
  if (PREC_compressCompact(rec.data(), size, &colour, &bilevel, &req) != 0) return {};
  PDFWCTX* ctx = new PDFWCTX;
  Bytes pdf(size);
  PDFW_initContext(ctx, 0);
  SINK_setTarget(&ctx->sink, pdf.data(), pdf.size(), 0);
  const bool ok = PDFW_writePage(ctx, rec.data()) == 0 && PDFW_finishDocument(ctx) == 0;
  // current is the number of bytes written, and has to be read before the context is released.
  pdf.resize(ok ? ctx->sink.current : 0);
  PDFW_releaseContext(ctx);
  delete ctx;
  return pdf;
}

// Fills the same packed layout as Page::rgb, so psnr can index both alike. A rendering that
// differs from the page size by even one pixel is refused.
bool readPpm(const std::string& path, Bytes* rgb) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  int w = 0, h = 0, m = 0;
  const bool head = std::fscanf(f, "P6 %d %d %d", &w, &h, &m) == 3 && w == kWidth && h == kHeight;
  std::fgetc(f);
  rgb->resize(size_t(kWidth) * kHeight * 3);
  const bool ok = head && std::fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
  std::fclose(f);
  return ok;
}

// Pools the squared error of all channel samples in the boxes, so a large box weighs more than a
// small one. A mean squared error of 65.025 gives 30 dB; identical samples give 99 in place of a
// division by zero.
double psnr(const Bytes& a, const Bytes& b, const std::vector<Block>& boxes) {
  double se = 0, n = 0;
  for (const Block& x : boxes)
    for (int32_t y = x.y; y < x.y + x.h; ++y)
      for (int32_t c = 3 * x.x; c < 3 * (x.x + x.w); ++c) {
        const double d = double(a[size_t(y) * kWidth * 3 + c]) - b[size_t(y) * kWidth * 3 + c];
        se += d * d, n += 1;
      }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / se);
}

long fileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n;
}

void report(const Page& src) {
  const Bytes pdf = compactPdf(src);
  const std::string pdfPath = dir() + "compact.pdf";
  FILE* f = std::fopen(pdfPath.c_str(), "wb");
  if (!f || pdf.empty()) {
    std::printf("compact page: failed\n");
    if (f) std::fclose(f);
    return;
  }
  std::fwrite(pdf.data(), 1, pdf.size(), f);
  std::fclose(f);
  // With -singlefile the output has no page number in its name, so it is the compact.ppm read
  // below.
  sh("pdftoppm -r 300 -singlefile '" + pdfPath + "' '" + dir() + "compact'");
  // JPEG quality 50 through libjpeg-turbo, decoded again for its PSNR.
  tjhandle tj = tjInitCompress();
  unsigned char* jpg = nullptr;
  unsigned long jpgSize = 0;
  // A stride of 0 tells TurboJPEG that the rows are packed, as they are in rgb though not in bgr.
  tjCompress2(tj, src.rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpg, &jpgSize, TJSAMP_420, 50, 0);
  tjDestroy(tj);
  Bytes decoded(src.rgb.size());
  tjhandle td = tjInitDecompress();
  tjDecompress2(td, jpg, jpgSize, decoded.data(), kWidth, 0, kHeight, TJPF_RGB, 0);
  tjDestroy(td);
  tjFree(jpg);
  // DjVuLibre's compound page: the library's bilevel image as the JB2 mask, the page as PPM.
  const std::string pbm = dir() + "mask.pbm";
  if (FILE* m = std::fopen(pbm.c_str(), "wb")) {
    std::fprintf(m, "P4\n%d %d\n", kWidth, kHeight);
    // PBM rows are padded only to whole bytes, so 310 of the 312 bytes of each row are written.
    for (int32_t y = 0; y < kHeight; ++y) std::fwrite(&src.bits[size_t(y) * src.bstride], 1, (kWidth + 7) / 8, m);
    std::fclose(m);
  }
  const std::string djvu = dir() + "page.djvu";
  // Each tool needs the file made before it, so && stops the chain at the first failure.
  sh("cjb2 -dpi 300 '" + pbm + "' '" + dir() + "mask.djvu' && djvumake '" + djvu + "' INFO=" +
     std::to_string(kWidth) + "," + std::to_string(kHeight) + ",300 Sjbz='" + dir() + "mask.djvu' PPM='" +
     dir() + "page.ppm' && ddjvu -format=ppm '" + djvu + "' '" + dir() + "djvu.ppm'");
  Bytes compact, shown;
  const bool haveCompact = readPpm(dir() + "compact.ppm", &compact);
  const bool haveDjvu = readPpm(dir() + "djvu.ppm", &shown);
  std::printf("\nsizes on the A4 300 dpi colour page (bytes)\n");
  std::printf("  compact PDF page      %8zu\n", pdf.size());
  std::printf("  JPEG quality 50       %8lu   (%.1f times the compact page)\n", jpgSize,
              double(jpgSize) / double(pdf.size()));
  std::printf("  DjVu compound page    %8ld\n", fileSize(djvu));
  std::printf("text-region PSNR against the source (dB)\n");
  std::printf("  compact (pdftoppm)    %8.2f\n", haveCompact ? psnr(src.rgb, compact, src.boxes) : 0.0);
  std::printf("  JPEG quality 50       %8.2f\n", psnr(src.rgb, decoded, src.boxes));
  std::printf("  DjVu (ddjvu)          %8.2f\n", haveDjvu ? psnr(src.rgb, shown, src.boxes) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Block> areas;
  const std::string path = drawPage(&areas);
  Page page;
  if (path.empty() || !load(path, &page)) {
    std::fprintf(stderr, "could not render the page (ImageMagick's convert with DejaVu fonts)\n");
    return 1;
  }
  // Needs the pixels that load read, and must come before timeSteps and report, which both use the
  // boxes.
  for (const Block& a : areas) page.boxes.push_back(inkBox(page, a));
  Timing t;
  timeSteps(page, &t);
  // In the order of Timing::step, which is indexed alongside it.
  static const char* names[5] = {"screen regions", "segment regions", "text colours", "masks and paint-out",
                                 "background"};
  double total = 0;
  std::printf("A4 300 dpi colour page, %zu text regions, best of %d (ms)\n", page.boxes.size(), kRounds);
  for (int k = 0; k < 5; ++k) {
    std::printf("  %-22s %8.2f\n", names[k], t.step[k]);
    total += t.step[k];
  }
  std::printf("  %-22s %8.2f\n", "five steps", total);
  // Above 1 the five steps take longer than the JPEG: 60 ms against 30 ms prints 2.00.
  std::printf("  %-22s %8.2f   (five steps / this: %.2f)\n", "JPEG q50, ours", t.ours, total / t.ours);
  std::printf("  %-22s %8.2f   (five steps / this: %.2f)\n", "JPEG q50, turbo", t.turbo, total / t.turbo);
  if (argc > 1 && std::strcmp(argv[1], "--report") == 0) report(page);
  return 0;
}
