// tests/jpeg/jpeg_decode_golden_test.cpp: golden hashes of decoded pixels, taken from the decoder
// before its speed work: Debian's libjxl photographs (sequential and progressive, every sampling
// they carry) and files libjpeg makes here (odd sizes, restart intervals, 4:1:1, progressive with
// restarts), each decoded with the processor's stages and with the scalar ones, in one read and in
// strips; the SSE2 forms give the AVX2 forms' bytes. A faster entropy decoder, transform,
// upsampler or colour writer must give the same bytes.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codec/jpeg_dec.h"
#include "jpeg_helpers.h"
#include "tests/support/testutil.h"

namespace {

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

// Decodes in strips of `strip` lines (0: one read) with the stages the processor mask allows
// (all, all but AVX2, or none). The hash covers every decoded byte and the status of every read.
uint64_t decodeHash(const std::vector<uint8_t>& j, uint32_t allowed, uint32_t strip, uint32_t* status) {
  *status = 0;
  JPG_CTX* h = nullptr;
  if ((*status = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h)) != 0) return 0;
  JPG_setCpuMask(h, allowed);
  uint32_t type = 0;
  JPD_getFrameType(h, &type);
  const uint32_t w = h->width, ht = h->height, comps = h->components;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * comps * ht, 0);
  const uint32_t step = strip ? strip : ht;
  uint64_t hash = testutil::fnv1a(nullptr, 0);
  for (uint32_t y = 0; y < ht; y += step) {
    JPG_IMAGE im = {};
    im.width = w;
    im.lines = std::min(step, ht - y);
    im.stride = w * comps;
    im.components = static_cast<int32_t>(comps);
    im.bitsPerComponent = 8;
    im.pixels = pixels.data() + static_cast<size_t>(y) * w * comps;
    const uint32_t r = type == JPD_FRAME_PROGRESSIVE ? JPD_readLinesProgressive(h, &im, static_cast<int32_t>(im.lines), 0)
                                                    : JPD_readLines(h, &im, static_cast<int32_t>(im.lines));
    const uint8_t st[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16),
                           static_cast<uint8_t>(r >> 24)};
    hash = testutil::fnv1a(st, 4, hash);
    if (r && !*status) *status = r;
  }
  JPD_close(h);
  return testutil::fnv1a(pixels.data(), pixels.size(), hash);
}

struct GoldenCase {
  const char* name;
  const char* file;  // a libjxl test file, or null for `made`
  MadeJpeg made;
  uint32_t strip;
  uint64_t hash, scalarHash;
};

const GoldenCase CASES[] = {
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

TEST(JpegDecodeGolden, DecodedPixelsKeepTheirHashes) {
  const bool print = std::getenv("PRINT_GOLDEN") != nullptr;
  for (const GoldenCase& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> j = c.file ? readFile(FLOWER + c.file) : makeWithLibjpeg(c.made);
    ASSERT_FALSE(j.empty());
    uint32_t status = 0, scalarStatus = 0, sse2Status = 0;
    const uint64_t h = decodeHash(j, JPG_CPU_ALL, c.strip, &status);
    const uint64_t hs = decodeHash(j, ~(JPG_CPU_SSE2 | JPG_CPU_AVX2), c.strip, &scalarStatus);
    // The SSE2 forms where the processor has AVX2 too: the same bytes as the AVX2 ones.
    const uint64_t h2 = decodeHash(j, ~JPG_CPU_AVX2, c.strip, &sse2Status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(scalarStatus, 0u);
    EXPECT_EQ(sse2Status, 0u);
    EXPECT_EQ(h2, h);
    if (print) {
      std::printf("%s 0x%016llxull 0x%016llxull\n", c.name, static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(hs));
      continue;
    }
    EXPECT_EQ(h, c.hash) << std::hex << "0x" << h;
    EXPECT_EQ(hs, c.scalarHash) << std::hex << "0x" << hs;
  }
}
