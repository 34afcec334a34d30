// tests/jpeg/jpeg_decode_golden_test.cpp: the decoder's output pixels for fixed sets of inputs, as
// hashes taken from checked builds (the pixels are compared with libjpeg's elsewhere). Speed work
// on the entropy decoder, the transform, the upsamplers or the colour writers must not move a
// pixel; a change shows here with the case that moved. Every input is decoded with each stage
// form (AVX2 where the processor has it, SSE2, scalar), in one read and in strips, and every form
// must give the same bytes.
//
// Two tables. The first: files from our own encoder, whose bytes are pinned by the encoder's
// golden test, and from jpegtran, which rewrites a file's structure (progressive, several scans,
// restart markers) without touching its coefficients. The second: Debian's libjxl photographs
// (sequential and progressive, every sampling they carry) and files libjpeg's encoder makes here
// (odd sizes, restart intervals, 4:1:1, progressive with restarts); its hashes cover the status
// of every read too.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codec/jpeg_dec.h"
#include "jpeg_helpers.h"
#include "tests/support/testutil.h"

namespace {

// The stage forms: the processor's (AVX2 where it has it), SSE2 only, scalar.
constexpr uint32_t FORMS[] = {JPG_CPU_ALL, ~JPG_CPU_AVX2, ~(JPG_CPU_SSE2 | JPG_CPU_AVX2)};
constexpr uint32_t MCU_ROWS = ~0u;  // strips of one MCU row

struct Decoded {
  std::vector<uint8_t> pixels;
  uint32_t status = 0;       // the first read's failure, 0 when none failed
  uint64_t statusHash = 0;   // FNV-1a of every read's status
};

// One decode with the stages `allowed` permits, in strips of `strip` lines (0: one read,
// MCU_ROWS: one MCU row a read); every read is made, whatever the one before returned.
Decoded decode(const std::vector<uint8_t>& j, uint32_t allowed, uint32_t strip) {
  Decoded d;
  d.statusHash = testutil::fnv1a(nullptr, 0);
  JPG_CTX* h = nullptr;
  if ((d.status = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h)) != 0) return d;
  JPG_setCpuMask(h, allowed);
  uint32_t type = 0;
  JPD_getFrameType(h, &type);
  const uint32_t stride = h->width * h->components;
  d.pixels.assign(static_cast<size_t>(stride) * h->height, 0);
  const uint32_t step = strip == MCU_ROWS ? h->mcuHeight : strip ? strip : h->height;
  for (uint32_t y = 0; y < h->height; y += step) {
    const uint32_t n = std::min(step, h->height - y);
    JPG_IMAGE im = {h->width, n, stride, 8 * h->components, static_cast<int32_t>(h->components), 8,
                    d.pixels.data() + static_cast<size_t>(y) * stride, 0, {}};
    const uint32_t r = type == JPD_FRAME_PROGRESSIVE ? JPD_readLinesProgressive(h, &im, static_cast<int32_t>(n), 0)
                                                     : JPD_readLines(h, &im, static_cast<int32_t>(n));
    const uint8_t st[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16),
                           static_cast<uint8_t>(r >> 24)};
    d.statusHash = testutil::fnv1a(st, 4, d.statusHash);
    if (r && !d.status) d.status = r;
  }
  JPD_close(h);
  return d;
}

// ---- Our encoder's files and their jpegtran rewrites ----------------------------------------

struct GoldenDecode {
  const char* name;
  uint32_t width, height, components, quality, sampling;
  const char* jpegtran;  // "" keeps our encoder's file; "scans:" is a scan script
  uint64_t hash;         // FNV-1a of the decoded pixels, rows packed
};

// Edges of blocks and MCUs, every sampling the encoder makes, and each road of the line readers:
// one interleaved scan, progressive scans, sequential scans of part of the components.
constexpr GoldenDecode OWN_CASES[] = {
    {"grey1x1", 1, 1, 1, 90, 0x111111, "", 0xaf63bd4c8601b7dfull},
    {"grey17", 17, 17, 1, 75, 0x111111, "", 0xfd0fb489ab6f9eb4ull},
    {"colour444", 20, 5, 3, 90, 0x111111, "", 0xed7aba995afdaf7aull},
    {"colour422", 37, 21, 3, 80, 0x211111, "", 0x7b16a051323e09a0ull},
    {"colour420", 64, 16, 3, 60, 0x221111, "", 0xcb30f3b4cc59999dull},
    {"colour440", 33, 40, 3, 85, 0x121111, "", 0x41287f4c214880aaull},
    {"colour420odd", 101, 67, 3, 75, 0x221111, "", 0xd7203e124f935c31ull},
    {"colour420large", 320, 240, 3, 95, 0x221111, "", 0x13d4f54644eab893ull},
    {"progressive420", 101, 67, 3, 75, 0x221111, "-progressive", 0xd7203e124f935c31ull},
    {"progressiveGrey", 45, 31, 1, 80, 0x111111, "-progressive", 0x633e5019016cccfull},
    {"progressive422", 37, 21, 3, 80, 0x211111, "-progressive", 0x7b16a051323e09a0ull},
    {"restart420", 101, 67, 3, 75, 0x221111, "-restart 1", 0xd7203e124f935c31ull},
    {"progressiveRestart", 64, 40, 3, 70, 0x221111, "-progressive -restart 2B", 0x44d6551afd8c9c38ull},
    {"scansSeparate420", 101, 67, 3, 75, 0x221111, "scans:0; 1; 2;", 0xd7203e124f935c31ull},
    {"scansPartly422", 37, 21, 3, 80, 0x211111, "scans:0; 1 2;", 0x7b16a051323e09a0ull},
    {"scansReversed440", 33, 40, 3, 85, 0x121111, "scans:2; 1; 0;", 0x41287f4c214880aaull},
};

std::vector<uint8_t> input(const GoldenDecode& c) {
  EncodeOptions o;
  o.quality = c.quality;
  o.sampling = c.sampling;
  std::vector<uint8_t> j;
  if (encodeImage(makeImage(c.width, c.height, c.components, c.width + c.height), o, &j) != 0)
    return {};
  if (!c.jpegtran[0]) return j;
  const std::string in = tempPath("golden_in.jpg"), out = tempPath("golden_out.jpg");
  const std::string script = tempPath("golden_scans.txt");
  std::string args = c.jpegtran;
  if (args.rfind("scans:", 0) == 0) {
    const std::string text = args.substr(6);
    writeFile(script, std::vector<uint8_t>(text.begin(), text.end()));
    args = "-scans " + script;
  }
  writeFile(in, j);
  std::string err;
  j.clear();
  if (runCommand("jpegtran " + args + " " + in + " > " + out, &err) == 0) j = readFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(script.c_str());
  return j;
}

// ---- libjxl photographs and libjpeg's files -----------------------------------------------

const std::string FLOWER = "/usr/share/libjxl-testdata/jxl/flower/";

struct MadeJpeg {
  uint32_t width, height, components;
  int quality;
  int h0, v0;        // sampling of component 0 (chroma 1 x 1)
  int restartRows;   // restart interval in MCU rows (0: none)
  bool progressive;
};

struct Trap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void trapError(j_common_ptr cinfo) { longjmp(reinterpret_cast<Trap*>(cinfo->err)->jump, 1); }

// A JPEG from libjpeg's encoder with the given sampling, restart interval and scan script.
std::vector<uint8_t> makeWithLibjpeg(const MadeJpeg& m) {
  TestImage img = makeImage(m.width, m.height, m.components, m.width * 7 + m.height);
  jpeg_compress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trapError;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buf);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = m.width;
  cinfo.image_height = m.height;
  cinfo.input_components = static_cast<int>(m.components);
  cinfo.in_color_space = m.components == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, m.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = m.h0;
  cinfo.comp_info[0].v_samp_factor = m.v0;
  cinfo.restart_in_rows = m.restartRows;
  if (m.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = img.pixels.data() + static_cast<size_t>(cinfo.next_scanline) * img.stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

struct GoldenCase {
  const char* name;
  const char* file;  // a libjxl test file, or null for `made`
  MadeJpeg made;
  uint32_t strip;
  uint64_t hash, scalarHash;
};

const GoldenCase PHOTO_CASES[] = {
    {"flower 4:2:0", "flower.png.im_q85_420.jpg", {}, 0, 0xc598401530f93ab4ull, 0xc598401530f93ab4ull},
    {"flower 4:2:0 strips of 48", "flower.png.im_q85_420.jpg", {}, 48, 0x319783906f32f064ull, 0x319783906f32f064ull},
    {"flower 4:2:2", "flower.png.im_q85_422.jpg", {}, 0, 0xaf03e53cfa41b33full, 0xaf03e53cfa41b33full},
    {"flower 4:4:0", "flower.png.im_q85_440.jpg", {}, 0, 0x66045fa6c3222f2aull, 0x66045fa6c3222f2aull},
    {"flower 4:4:4", "flower.png.im_q85_444.jpg", {}, 0, 0x39930c4ec4c6a1dbull, 0x39930c4ec4c6a1dbull},
    {"flower 4:4:4 1x2", "flower.png.im_q85_444_1x2.jpg", {}, 0, 0x39930c4ec4c6a1dbull, 0x39930c4ec4c6a1dbull},
    {"flower asymmetric", "flower.png.im_q85_asymmetric.jpg", {}, 0, 0x1efd8e84cfd8a826ull, 0x1efd8e84cfd8a826ull},
    {"flower grey", "flower.png.im_q85_gray.jpg", {}, 0, 0x71a106d8a4087d1full, 0x71a106d8a4087d1full},
    {"flower luma subsampled", "flower.png.im_q85_luma_subsample.jpg", {}, 0, 0xff78c96bd0f7a2c4ull, 0xff78c96bd0f7a2c4ull},
    {"flower rgb", "flower.png.im_q85_rgb.jpg", {}, 0, 0xcfe11751ac28c7d1ull, 0xcfe11751ac28c7d1ull},
    {"flower rgb blue subsampled", "flower.png.im_q85_rgb_subsample_blue.jpg", {}, 0, 0x5a8d39c1328a98c1ull, 0x5a8d39c1328a98c1ull},
    {"flower restarts", "flower.png.im_q85_420_R13B.jpg", {}, 0, 0xea269e7e383e35c1ull, 0xea269e7e383e35c1ull},
    {"flower progressive", "flower.png.im_q85_420_progr.jpg", {}, 0, 0xc598401530f93ab4ull, 0xc598401530f93ab4ull},
    {"flower progressive strips of 40", "flower.png.im_q85_420_progr.jpg", {}, 40, 0xb6b93f072e26db78ull, 0xb6b93f072e26db78ull},
    {"flower cropped", "flower_cropped.jpg", {}, 0, 0x22c7b68453d97fe6ull, 0x22c7b68453d97fe6ull},
    {"made 4:2:0 odd", nullptr, {333, 217, 3, 85, 2, 2, 0, false}, 0, 0xded7b870802628e5ull, 0xded7b870802628e5ull},
    {"made 4:2:2 restarts", nullptr, {301, 123, 3, 75, 2, 1, 1, false}, 0, 0xf7e9e7842415f74aull, 0xf7e9e7842415f74aull},
    {"made 4:1:1", nullptr, {250, 61, 3, 80, 4, 1, 0, false}, 0, 0xeaa3c4aed10a3413ull, 0xeaa3c4aed10a3413ull},
    {"made 4:4:4 q98", nullptr, {97, 65, 3, 98, 1, 1, 0, false}, 0, 0xecc58cd43774c600ull, 0xecc58cd43774c600ull},
    {"made grey restarts", nullptr, {255, 77, 1, 90, 1, 1, 2, false}, 0, 0x2ff964cc38abe037ull, 0x2ff964cc38abe037ull},
    {"made 17 x 17", nullptr, {17, 17, 3, 90, 2, 2, 0, false}, 0, 0x138ff45d148878c6ull, 0x138ff45d148878c6ull},
    {"made 1 x 1", nullptr, {1, 1, 3, 90, 2, 2, 0, false}, 0, 0x778b1a14b6876aa7ull, 0x778b1a14b6876aa7ull},
    {"made progressive restarts", nullptr, {203, 151, 3, 85, 2, 2, 1, true}, 0, 0x1c89172b450afd97ull, 0x1c89172b450afd97ull},
    {"made progressive grey", nullptr, {129, 97, 1, 80, 1, 1, 0, true}, 0, 0x227384fa5c03e433ull, 0x227384fa5c03e433ull},
    {"made q20", nullptr, {160, 120, 3, 20, 2, 2, 0, false}, 0, 0xb11b92ded5b12d66ull, 0xb11b92ded5b12d66ull},
};

}  // namespace

TEST(JpegDecodeGolden, OutputPixelsUnchanged) {
  std::string table;
  int moved = 0;
  for (const GoldenDecode& c : OWN_CASES) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> j = input(c);
    ASSERT_FALSE(j.empty());
    const Decoded fast = decode(j, JPG_CPU_ALL, 0);
    ASSERT_EQ(fast.status, 0u);
    for (uint32_t allowed : FORMS)
      for (uint32_t strip : {0u, MCU_ROWS}) {
        SCOPED_TRACE(testing::Message() << "stages 0x" << std::hex << allowed << (strip ? " in strips" : ""));
        const Decoded d = decode(j, allowed, strip);
        ASSERT_EQ(d.status, 0u);
        EXPECT_EQ(d.pixels, fast.pixels);
      }
    const uint64_t h = testutil::fnv1a(fast.pixels.data(), fast.pixels.size());
    char line[160];
    std::snprintf(line, sizeof line, "    {\"%s\", ..., 0x%llxull},\n", c.name, static_cast<unsigned long long>(h));
    table += line;
    if (h != c.hash) ++moved;
    EXPECT_EQ(h, c.hash);
  }
  if (moved) std::printf("decoded hashes now:\n%s", table.c_str());
}

TEST(JpegDecodeGolden, DecodedPixelsKeepTheirHashes) {
  const bool print = std::getenv("PRINT_GOLDEN") != nullptr;
  for (const GoldenCase& c : PHOTO_CASES) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> j = c.file ? readFile(FLOWER + c.file) : makeWithLibjpeg(c.made);
    ASSERT_FALSE(j.empty());
    uint64_t hashes[std::size(FORMS)];
    for (size_t f = 0; f < std::size(FORMS); ++f) {
      const Decoded d = decode(j, FORMS[f], c.strip);
      EXPECT_EQ(d.status, 0u);
      hashes[f] = testutil::fnv1a(d.pixels.data(), d.pixels.size(), d.statusHash);
    }
    // The SSE2 forms where the processor has AVX2 too: the same bytes as the AVX2 ones.
    EXPECT_EQ(hashes[1], hashes[0]);
    if (print) {
      std::printf("%s 0x%016llxull 0x%016llxull\n", c.name, static_cast<unsigned long long>(hashes[0]),
                  static_cast<unsigned long long>(hashes[2]));
      continue;
    }
    EXPECT_EQ(hashes[0], c.hash) << std::hex << "0x" << hashes[0];
    EXPECT_EQ(hashes[2], c.scalarHash) << std::hex << "0x" << hashes[2];
  }
}
