// tests/jpeg/jpeg_decoder_test.cpp: the decoder against libjpeg: coefficients equal libjpeg's for
// files made by cjpeg and jpegtran (and Debian's libjxl test JPEGs), pixels close to libjpeg's
// integer transform, a progressive file equal to its baseline source, and the refusals.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>
#include <cstring>
#include <random>

#include <jpeglib.h>

#include "codec/jpeg_dec.h"
#include "jpeg_helpers.h"

namespace {

struct Coefficients {
  bool ok = false;
  std::string message;
  // Per component: rows x columns of blocks, natural order.
  std::vector<uint32_t> rows, cols;
  std::vector<std::vector<int16_t>> blocks;
};

struct Trap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void trapError(j_common_ptr cinfo) { longjmp(reinterpret_cast<Trap*>(cinfo->err)->jump, 1); }

Coefficients libjpegCoefficients(const std::vector<uint8_t>& jpeg) {
  Coefficients out;
  jpeg_decompress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trapError;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return out;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  for (int c = 0; c < cinfo.num_components; ++c) {
    jpeg_component_info* ci = &cinfo.comp_info[c];
    uint32_t rows = ci->height_in_blocks, cols = ci->width_in_blocks;
    out.rows.push_back(rows);
    out.cols.push_back(cols);
    std::vector<int16_t> all(static_cast<size_t>(rows) * cols * 64);
    for (uint32_t y = 0; y < rows; ++y) {
      JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], y, 1, FALSE);
      for (uint32_t x = 0; x < cols; ++x)
        for (int k = 0; k < 64; ++k) all[(static_cast<size_t>(y) * cols + x) * 64 + k] = row[0][x][k];
    }
    out.blocks.push_back(std::move(all));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.ok = true;
  return out;
}

// Our coefficients for the same blocks; the first difference is reported.
void expectSameCoefficients(const std::vector<uint8_t>& jpeg, const std::string& name) {
  SCOPED_TRACE(name);
  Coefficients ref = libjpegCoefficients(jpeg);
  ASSERT_TRUE(ref.ok);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()), 0, &h), 0u);
  int16_t* coef = nullptr;
  uint64_t total = 0;
  ASSERT_EQ(JPD_testDecodeCoefficients(h, &coef, &total), 0u);
  ASSERT_EQ(ref.blocks.size(), h->components);
  uint32_t offset = 0;
  for (uint32_t c = 0; c < h->components; ++c) {
    uint32_t H = h->comps[c].sampling >> 4, V = h->comps[c].sampling & 15;
    for (uint32_t by = 0; by < ref.rows[c]; ++by)
      for (uint32_t bx = 0; bx < ref.cols[c]; ++bx) {
        uint64_t m = (by / V) * static_cast<uint64_t>(h->mcusPerRow) + bx / H;
        const int16_t* ours = coef + 64 * (m * h->blocksPerMcu + offset + (by % V) * H + bx % H);
        const int16_t* theirs = &ref.blocks[c][(static_cast<size_t>(by) * ref.cols[c] + bx) * 64];
        for (int k = 0; k < 64; ++k)
          ASSERT_EQ(ours[k], theirs[k]) << "component " << c << " block " << bx << "," << by << " coefficient " << k;
      }
    offset += H * V;
  }
  JPG_free(coef);
  JPD_close(h);
}

std::vector<uint8_t> pnm(const TestImage& img) {
  std::string head = std::string(img.components == 3 ? "P6" : "P5") + "\n" + std::to_string(img.width) + " " +
                     std::to_string(img.height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = &img.pixels[static_cast<size_t>(y) * img.stride + img.components * x];
      if (img.components == 1) {
        out.push_back(p[0]);
      } else {
        out.push_back(p[2]);
        out.push_back(p[1]);
        out.push_back(p[0]);
      }
    }
  return out;
}

// cjpeg (and jpegtran after it) on a test image.
std::vector<uint8_t> makeJpeg(const TestImage& img, const std::string& cjpegArgs, const std::string& jpegtranArgs = "") {
  std::string in = tempPath("src.pnm"), mid = tempPath("mid.jpg"), out = tempPath("out.jpg");
  writeFile(in, pnm(img));
  std::string err;
  if (runCommand("cjpeg " + cjpegArgs + " " + in + " > " + mid, &err) != 0) return {};
  std::string result = mid;
  if (!jpegtranArgs.empty()) {
    if (runCommand("jpegtran " + jpegtranArgs + " " + mid + " > " + out, &err) != 0) return {};
    result = out;
  }
  std::vector<uint8_t> j = readFile(result);
  std::remove(in.c_str());
  std::remove(mid.c_str());
  std::remove(out.c_str());
  return j;
}

struct MadeCase {
  const char* name;
  uint32_t width, height, components;
  const char* cjpeg;
  const char* jpegtran;
};
const MadeCase MADE_CASES[] = {
    {"baseline420", 61, 45, 3, "-quality 85", ""},
    {"baseline422", 50, 33, 3, "-quality 75 -sample 2x1", ""},
    {"baseline444", 40, 17, 3, "-quality 95 -sample 1x1", ""},
    {"baseline411", 70, 20, 3, "-quality 80 -sample 4x1", ""},
    {"baseline440", 30, 41, 3, "-quality 80 -sample 1x2", ""},
    {"grey", 37, 29, 1, "-quality 90", ""},
    {"optimize", 64, 64, 3, "-quality 70 -optimize", ""},
    {"restart", 90, 50, 3, "-quality 80 -restart 3B", ""},
    {"restart1", 33, 33, 1, "-quality 80 -restart 1B", ""},
    {"progressive", 75, 52, 3, "-quality 85 -progressive", ""},
    {"progressiveGrey", 41, 23, 1, "-quality 85 -progressive", ""},
    {"progressiveRestart", 66, 40, 3, "-quality 85 -progressive -restart 2B", ""},
    {"jpegtranProgressive", 57, 31, 3, "-quality 80", "-progressive"},
    {"jpegtranOptimize", 57, 31, 3, "-quality 80 -progressive", "-optimize"},
    {"q100", 24, 24, 3, "-quality 100 -sample 1x1", ""},
    {"q5", 48, 48, 3, "-quality 5", ""},
};

TEST(JpegDecoder, CoefficientsEqualLibjpegOnMadeFiles) {
  for (const MadeCase& c : MADE_CASES) {
    std::vector<uint8_t> j = makeJpeg(makeImage(c.width, c.height, c.components, c.width), c.cjpeg, c.jpegtran);
    ASSERT_FALSE(j.empty()) << c.name;
    expectSameCoefficients(j, c.name);
  }
}

// Debian's libjxl-testdata JPEGs, the sequential files whose scans each cover part of the
// components (non-interleaved and partially interleaved ones) among them.
TEST(JpegDecoder, CoefficientsEqualLibjpegOnLibjxlTestdata) {
  const struct {
    const char* file;
    uint32_t status;
  } files[] = {
      {"flower/flower.png.im_q85_420.jpg", 0},         {"flower/flower.png.im_q85_420_R13B.jpg", 0},
      {"flower/flower.png.im_q85_420_progr.jpg", 0},   {"flower/flower.png.im_q85_422.jpg", 0},
      {"flower/flower.png.im_q85_440.jpg", 0},         {"flower/flower.png.im_q85_444.jpg", 0},
      {"flower/flower.png.im_q85_444_1x2.jpg", 0},     {"flower/flower.png.im_q85_asymmetric.jpg", 0},
      {"flower/flower.png.im_q85_gray.jpg", 0},        {"flower/flower.png.im_q85_luma_subsample.jpg", 0},
      {"flower/flower.png.im_q85_rgb.jpg", 0},         {"flower/flower.png.im_q85_rgb_subsample_blue.jpg", 0},
      {"flower/flower_cropped.jpg", 0},                {"jpeg_reconstruction/1x1_exif_xmp.jpg", 0},
      {"flower/flower_small.q85_420_non_interleaved.jpg", 0},
      {"flower/flower_small.q85_444_non_interleaved.jpg", 0},
      {"flower/flower_small.q85_420_partially_interleaved.jpg", 0},
      {"flower/flower_small.q85_444_partially_interleaved.jpg", 0},
  };
  for (const auto& f : files) {
    std::vector<uint8_t> j = readFile(std::string("/usr/share/libjxl-testdata/jxl/") + f.file);
    if (j.empty()) GTEST_SKIP() << "libjxl-testdata is not installed";
    JPG_CTX* h = nullptr;
    uint32_t r = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h);
    ASSERT_EQ(r, f.status) << f.file;
    if (r) continue;
    JPD_close(h);
    expectSameCoefficients(j, f.file);
  }
}

// samples: three components come out as stored (Y, Cb, Cr), in that byte order. variant 1: the
// processor mask without SSE2; 2: also the generic upsampler.
uint32_t decodeOurs(const std::vector<uint8_t>& j, TestImage* out, bool samples = false, int variant = 0) {
  JPG_CTX* h = nullptr;
  uint32_t r = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h);
  if (r) return r;
  if (samples) {
    h->flags |= JPG_FLAG_RGB_NO_TRANSFORM;
    JPD_selectStages(h);
  }
  if (variant >= 1) JPG_setCpuMask(h, ~JPG_CPU_SSE2);
  if (variant == 2) h->upsample = JPR_selectUpsampler(0x7F7F00, 0);
  uint32_t type = 0;
  JPD_getFrameType(h, &type);
  out->width = h->width;
  out->height = h->height;
  out->components = h->components;
  out->stride = out->width * out->components;
  out->pixels.assign(static_cast<size_t>(out->stride) * out->height, 0);
  JPG_IMAGE im = {};
  im.width = out->width;
  im.lines = out->height;
  im.stride = out->stride;
  im.components = static_cast<int32_t>(out->components);
  im.bitsPerComponent = 8;
  im.pixels = out->pixels.data();
  r = type == JPD_FRAME_PROGRESSIVE ? JPD_readLinesProgressive(h, &im, static_cast<int32_t>(out->height), 0)
                                   : JPD_readLines(h, &im, static_cast<int32_t>(out->height));
  JPD_close(h);
  return r;
}

int maxDifference(const TestImage& a, const TestImage& b) {
  int m = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    int d = std::abs(a.pixels[i] - b.pixels[i]);
    if (d > m) m = d;
  }
  return a.pixels.size() == b.pixels.size() ? m : 999;
}

// Our samples (before the colour conversion) are within 1 of libjpeg's integer transform; the
// conversion to blue, green, red can add up to 1.77 times a chroma difference, so colour pixels
// are within 3 and grey ones within 2.
TEST(JpegDecoder, PixelsCloseToLibjpegIntegerTransform) {
  const MadeCase cases[] = {
      {"444", 61, 45, 3, "-quality 90 -sample 1x1", ""},
      {"grey", 37, 29, 1, "-quality 75", ""},
      {"444progressive", 40, 40, 3, "-quality 85 -sample 1x1 -progressive", ""},
      {"444restart", 50, 30, 3, "-quality 60 -sample 1x1 -restart 1", ""},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> j = makeJpeg(makeImage(c.width, c.height, c.components, 3), c.cjpeg);
    TestImage ours, ref;
    ASSERT_EQ(decodeOurs(j, &ours), 0u);
    std::string msg;
    ASSERT_TRUE(decodeWithLibjpeg(j, &ref, &msg)) << msg;
    EXPECT_LE(maxDifference(ours, ref), c.components == 3 ? 3 : 2);
    if (c.components != 3) continue;
    TestImage samples, refPlanes;
    ASSERT_EQ(decodeOurs(j, &samples, true), 0u);
    ASSERT_TRUE(decodeWithLibjpegAs(j, &refPlanes, true, true));
    EXPECT_LE(maxDifference(samples, refPlanes), 1);
  }
}

// On smooth colour the interpolation of subsampled chroma is at least as close to the source as
// libjpeg's plain replication (at sharp chroma steps it lags: samples are taken as sited at the
// left of their group).
TEST(JpegDecoder, SubsampledImagesStayCloseToTheSource) {
  TestImage src;
  src.width = 53;
  src.height = 37;
  src.components = 3;
  src.stride = 3 * 53;
  src.pixels.resize(3 * 53 * 37);
  for (uint32_t y = 0; y < 37; ++y)
    for (uint32_t x = 0; x < 53; ++x) {
      uint8_t* p = &src.pixels[3 * (y * 53 + x)];
      p[0] = static_cast<uint8_t>(128 + 60 * std::sin(x / 9.0));
      p[1] = static_cast<uint8_t>(128 + 50 * std::cos(y / 7.0));
      p[2] = static_cast<uint8_t>((x * 3 + y * 2) % 256);
    }
  // Groups of four are sited 1.5 pixels left of their centre: a wider margin there.
  const struct {
    const char* args;
    double marginDb;
  } cases[] = {{"-quality 95", 0.5}, {"-quality 95 -sample 2x1", 0.5}, {"-quality 95 -sample 1x2", 0.5},
               {"-quality 95 -sample 4x1", 2.5}};
  for (auto c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<uint8_t> j = makeJpeg(src, c.args);
    TestImage ours, ref;
    ASSERT_EQ(decodeOurs(j, &ours), 0u);
    ASSERT_TRUE(decodeWithLibjpegAs(j, &ref, false, false));
    EXPECT_GE(psnr(src, ours), psnr(src, ref) - c.marginDb);
  }
}

TEST(JpegDecoder, ProgressiveEqualsItsBaselineSource) {
  TestImage src = makeImage(83, 59, 3, 8);
  std::vector<uint8_t> base = makeJpeg(src, "-quality 80");
  std::vector<uint8_t> prog = makeJpeg(src, "-quality 80", "-progressive");
  TestImage a, b;
  ASSERT_EQ(decodeOurs(base, &a), 0u);
  ASSERT_EQ(decodeOurs(prog, &b), 0u);
  EXPECT_EQ(a.pixels, b.pixels);
}

// Sequential files whose scans each cover part of the components (jpegtran with a scan script
// keeps the coefficients): the same coefficients as libjpeg's, the same pixels as the one-scan
// source, and the road that keeps a JPEG takes them.
TEST(JpegDecoder, MultiScanSequentialEqualsItsSource) {
  const struct {
    const char* name;
    const char* script;
    const char* extra;
  } cases[] = {
      {"nonInterleaved", "0; 1; 2;", ""},
      {"partlyInterleaved", "0; 1 2;", ""},
      {"lumaLast", "2; 1; 0;", ""},
      {"restartEachRow", "0; 1; 2;", "-restart 1"},
  };
  TestImage src = makeImage(83, 59, 3, 8);
  std::vector<uint8_t> base = makeJpeg(src, "-quality 80");
  TestImage expected;
  ASSERT_EQ(decodeOurs(base, &expected), 0u);
  const std::string script = tempPath("scans.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(script, std::vector<uint8_t>(c.script, c.script + std::strlen(c.script))));
    std::vector<uint8_t> multi = makeJpeg(src, "-quality 80", std::string("-scans ") + script + " " + c.extra);
    ASSERT_FALSE(multi.empty());
    // A sequential frame whose first scan has one component.
    std::vector<Segment> head = headerSegments(multi);
    ASSERT_EQ(head.back().marker, 0xFFDAu);
    ASSERT_EQ(head.back().payload[0], 1);
    for (const Segment& seg : head) ASSERT_NE(seg.marker, 0xFFC2u);
    expectSameCoefficients(multi, c.name);
    TestImage ours;
    ASSERT_EQ(decodeOurs(multi, &ours), 0u);
    EXPECT_EQ(ours.pixels, expected.pixels);
    JPG_CTX* h = nullptr;
    ASSERT_EQ(JPD_openMemory(multi.data(), static_cast<int32_t>(multi.size()), 0, &h), 0u);
    EXPECT_EQ(JPD_checkStructure(h), 0u);
    JPD_close(h);
  }
  std::remove(script.c_str());
}

// A hand-made 8 x 8 grey frame of one block: DC 0, AC 1 at zigzag positions 1 to 62, then a run
// of one that carries its value to position 64, past the block. Nothing is stored there: the
// last coefficient stays 0.
TEST(JpegDecoder, AcRunPastTheBlockStoresNothing) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  j.insert(j.end(), 64, 1);  // quantisation by 1
  const uint8_t frame[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00};
  // DC: one code "0" for size 0. AC: "00" run 0 size 1, "01" run 1 size 1, "10" end of block.
  const uint8_t tables[] = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,
                            0xFF, 0xC4, 0x00, 0x16, 0x10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0x01, 0x11, 0x00};
  const uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  j.insert(j.end(), frame, frame + sizeof frame);
  j.insert(j.end(), tables, tables + sizeof tables);
  j.insert(j.end(), scan, scan + sizeof scan);
  std::string bits = "0";
  for (int k = 1; k <= 62; ++k) bits += "001";  // value +1
  bits += "011";                                // run 1: position 64
  while (bits.size() % 8) bits += '1';
  for (size_t i = 0; i < bits.size(); i += 8) j.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  j.push_back(0xFF);
  j.push_back(0xD9);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h), 0u);
  int16_t* coef = nullptr;
  uint64_t blocks = 0;
  ASSERT_EQ(JPD_testDecodeCoefficients(h, &coef, &blocks), 0u);
  ASSERT_EQ(blocks, 1u);
  EXPECT_EQ(coef[0], 0);
  EXPECT_EQ(coef[62], 1);  // zigzag position 62 is natural position 62
  EXPECT_EQ(coef[63], 0);
  JPG_free(coef);
  JPD_close(h);
}

TEST(JpegDecoder, DecodesOurOwnEncoder) {
  TestImage src = makeImage(101, 67, 3, 2);
  EncodeOptions o;
  o.sampling = 0x211111;
  o.smoothing = 1;
  std::vector<uint8_t> j;
  ASSERT_EQ(encodeImage(src, o, &j), 0u);
  expectSameCoefficients(j, "ours");
  TestImage back;
  ASSERT_EQ(decodeOurs(j, &back), 0u);
  EXPECT_GE(psnr(src, back), 30.0);
}

std::vector<uint8_t> patched(std::vector<uint8_t> j, uint32_t marker, size_t offset, uint8_t value) {
  for (size_t p = 2; p + 4 < j.size();) {
    uint32_t m = 0xFF00 | j[p + 1];
    size_t len = static_cast<size_t>(j[p + 2]) << 8 | j[p + 3];
    if (m == marker) {
      j[p + 4 + offset] = value;
      break;
    }
    p += 2 + len;
  }
  return j;
}
std::vector<uint8_t> withMarker(std::vector<uint8_t> j, uint32_t from, uint32_t to) {
  for (size_t p = 2; p + 4 < j.size();) {
    size_t len = static_cast<size_t>(j[p + 2]) << 8 | j[p + 3];
    if ((0xFF00u | j[p + 1]) == from) {
      j[p + 1] = static_cast<uint8_t>(to);
      break;
    }
    p += 2 + len;
  }
  return j;
}

uint32_t openStatus(const std::vector<uint8_t>& j, uint32_t flags = 0) {
  JPG_CTX* h = nullptr;
  uint32_t r = JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), flags, &h);
  if (h) JPD_close(h);
  return r;
}

TEST(JpegDecoder, RefusesWhatItDoesNotDecode) {
  TestImage src = makeImage(16, 16, 3, 1);
  std::vector<uint8_t> base = makeJpeg(src, "-quality 80");
  std::vector<uint8_t> arith = makeJpeg(src, "-quality 80 -arithmetic");
  ASSERT_EQ(openStatus(base), 0u);
  EXPECT_EQ(openStatus(arith), JPG_E_UNSUPPORTED);
  // Progressive 12-bit: refused at open.
  EXPECT_EQ(openStatus(patched(withMarker(base, 0xFFC0, 0xFFC2), 0xFFC2, 0, 12)), JPG_E_UNSUPPORTED);
  // Extended 12-bit opens with precision 12; its lines are refused.
  std::vector<uint8_t> ext12 = patched(withMarker(base, 0xFFC0, 0xFFC1), 0xFFC1, 0, 12);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openMemory(ext12.data(), static_cast<int32_t>(ext12.size()), 0, &h), 0u);
  uint32_t p = 0;
  JPD_getPrecision(h, &p);
  EXPECT_EQ(p, 12u);
  std::vector<uint8_t> pix(16 * 16 * 3);
  JPG_IMAGE im = {16, 16, 48, 24, 3, 8, pix.data(), 0, {}};
  EXPECT_EQ(JPD_readLines(h, &im, 16), JPG_E_UNSUPPORTED);
  JPD_close(h);
  // Extended sequential 8-bit decodes as baseline does.
  std::vector<uint8_t> ext8 = withMarker(base, 0xFFC0, 0xFFC1);
  TestImage a, b;
  ASSERT_EQ(decodeOurs(base, &a), 0u);
  ASSERT_EQ(decodeOurs(ext8, &b), 0u);
  EXPECT_EQ(a.pixels, b.pixels);
  // Lossless: the header is answered, no lines.
  std::vector<uint8_t> lossless = withMarker(base, 0xFFC0, 0xFFC3);
  ASSERT_EQ(JPD_openMemory(lossless.data(), static_cast<int32_t>(lossless.size()), 0, &h), 0u);
  uint32_t type = 0;
  EXPECT_EQ(JPD_getFrameType(h, &type), 0u);
  EXPECT_EQ(type, JPD_FRAME_LOSSLESS);
  EXPECT_EQ(JPD_readLines(h, &im, 16), JPG_E_UNSUPPORTED);
  EXPECT_EQ(JPD_readLinesProgressive(h, &im, 16, 0), JPG_E_UNSUPPORTED);
  JPD_close(h);
}

TEST(JpegDecoder, MalformedHeadersGiveTheirStatus) {
  TestImage src = makeImage(16, 16, 3, 1);
  std::vector<uint8_t> base = makeJpeg(src, "-quality 80");
  std::vector<uint8_t> noEoi(base.begin(), base.end() - 2);
  const uint8_t soiOnly[] = {0xFF, 0xD8};
  // A DRI segment with a 3-byte payload, put right after SOI.
  std::vector<uint8_t> dri = {0xFF, 0xD8, 0xFF, 0xDD, 0x00, 0x05, 0, 1, 0};
  dri.insert(dri.end(), base.begin() + 2, base.end());
  std::vector<uint8_t> shortLen = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01};
  shortLen.insert(shortLen.end(), base.begin() + 2, base.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t flags, status;
  } cases[] = {
      {"soiOnly", std::vector<uint8_t>(soiOnly, soiOnly + 2), 0, JPG_E_BAD_DATA},
      {"notJpeg", std::vector<uint8_t>(10, 0x42), 0, JPG_E_BAD_DATA},
      {"noEoi", noEoi, 0, JPG_E_BAD_DATA},
      {"noEoiUnchecked", noEoi, 2, 0},
      {"dri3", dri, 0, JPG_E_SEGMENT_LENGTH},
      {"segmentLength1", shortLen, 0, JPG_E_BAD_DATA},
      {"samplingZero", patched(base, 0xFFC0, 7, 0x01), 0, JPG_E_BAD_DATA},
      {"samplingFive", patched(base, 0xFFC0, 7, 0x51), 0, JPG_E_BAD_DATA},
      {"widthZero", patched(patched(base, 0xFFC0, 3, 0), 0xFFC0, 4, 0), 0, JPG_E_BAD_DATA},
      {"quantSelector", patched(base, 0xFFC0, 8, 5), 0, JPG_E_BAD_DATA},
      {"sixteenBlocks", patched(patched(base, 0xFFC0, 7, 0x44), 0xFFC0, 10, 0x22), 0, JPG_E_BAD_DATA},
      {"notDividing", patched(patched(base, 0xFFC0, 7, 0x32), 0xFFC0, 10, 0x21), 0, JPG_E_UNSUPPORTED},
  };
  for (const Case& c : cases) EXPECT_EQ(openStatus(c.data, c.flags), c.status) << c.name;

  // Scan headers (the first SOS of a 3-component file: Ns, 3 pairs, Ss at 7, Se at 8, Ah/Al at 9).
  std::vector<uint8_t> prog = makeJpeg(src, "-quality 80 -progressive");
  ASSERT_EQ(openStatus(prog), 0u);
  Case scans[] = {
      {"dcWithAc", patched(prog, 0xFFDA, 8, 5), 0, JPG_E_BAD_DATA},
      {"approxTooLarge", patched(prog, 0xFFDA, 9, 0x0E), 0, JPG_E_BAD_DATA},
      {"unknownComponent", patched(prog, 0xFFDA, 1, 9), 0, JPG_E_BAD_DATA},
      {"tableSelector", patched(prog, 0xFFDA, 2, 0x40), 0, JPG_E_BAD_DATA},
      {"countMismatch", patched(prog, 0xFFDA, 0, 2), 0, JPG_E_BAD_DATA},
      {"sequentialCountMismatch", patched(base, 0xFFDA, 0, 2), 0, JPG_E_BAD_DATA},
      // Components out of frame order, or one twice: libjpeg refuses them too.
      {"sequentialOrder", patched(patched(base, 0xFFDA, 1, 2), 0xFFDA, 3, 1), 0, JPG_E_BAD_DATA},
      {"componentTwice", patched(base, 0xFFDA, 3, 1), 0, JPG_E_BAD_DATA},
  };
  for (const Case& c : scans) EXPECT_EQ(openStatus(c.data, c.flags), c.status) << c.name;
}

TEST(JpegDecoder, TruncatedScanEndsWithAStatus) {
  TestImage src = makeImage(64, 64, 3, 5);
  for (const char* args : {"-quality 90", "-quality 90 -progressive"}) {
    std::vector<uint8_t> j = makeJpeg(src, args);
    std::vector<uint8_t> cut(j.begin(), j.begin() + static_cast<long>(j.size() * 2 / 3));
    TestImage out;
    JPG_CTX* h = nullptr;
    if (JPD_openMemory(cut.data(), static_cast<int32_t>(cut.size()), 2, &h) != 0) continue;
    JPD_close(h);
    uint32_t r = decodeOurs(cut, &out);
    (void)r;  // any status; ASan watches the reads
  }
}

TEST(JpegDecoder, MarkerWalkVisitsEverySegment) {
  TestImage src = makeImage(16, 16, 1, 1);
  std::vector<uint8_t> j = makeJpeg(src, "-quality 80");
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h), 0u);
  uint16_t m = 0;
  uint32_t len = 0;
  std::vector<uint16_t> seen;
  uint32_t r = JPD_nextMarker(h, 0, &m, &len);
  while (r == 0 && seen.size() < 50) {
    seen.push_back(m);
    if (m == 0xFFE0) {
      uint8_t buf[5];
      uint32_t n = 0;
      EXPECT_EQ(JPD_readSegment(h, buf, 5, &n), 0u);
      EXPECT_EQ(memcmp(buf, "JFIF", 5), 0);
    }
    r = JPD_nextMarker(h, 1, &m, &len);
  }
  EXPECT_EQ(r, JPG_E_END);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front(), 0xFFE0);
  EXPECT_EQ(seen.back(), 0xFFD9);
  // The walk moved the stream; the first read goes back to the scan data.
  std::vector<uint8_t> pix(16 * 16);
  JPG_IMAGE im = {16, 16, 16, 8, 1, 8, pix.data(), 0, {}};
  EXPECT_EQ(JPD_readLines(h, &im, 16), 0u);
  JPD_close(h);
}

TEST(JpegDecoder, FileWindowAndStrips) {
  TestImage src = makeImage(40, 40, 3, 6);
  std::vector<uint8_t> j = makeJpeg(src, "-quality 85");
  std::vector<uint8_t> padded(100, 0x55);
  padded.insert(padded.end(), j.begin(), j.end());
  padded.insert(padded.end(), 30, 0x66);
  std::string path = tempPath("window.jpg");
  ASSERT_TRUE(writeFile(path, padded));
  std::u16string name(path.begin(), path.end());
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openFile(name.c_str(), 100, static_cast<int32_t>(j.size()), 0, &h), 0u);
  TestImage whole;
  ASSERT_EQ(decodeOurs(j, &whole), 0u);
  // Two strips of 16 lines, then the rest: the same pixels as one read.
  std::vector<uint8_t> pix(40 * 40 * 3);
  for (uint32_t y = 0; y < 40; y += 16) {
    JPG_IMAGE im = {40, 16, 120, 24, 3, 8, pix.data() + y * 120, 0, {}};
    ASSERT_EQ(JPD_readLines(h, &im, 16), 0u);
  }
  EXPECT_EQ(pix, whole.pixels);
  JPD_close(h);
  // A strip narrower than the frame gets its columns; later rows stay in step with the data.
  ASSERT_EQ(JPD_openFile(name.c_str(), 100, static_cast<int32_t>(j.size()), 0, &h), 0u);
  std::vector<uint8_t> narrow(20 * 40 * 3);
  for (uint32_t y = 0; y < 40; y += 16) {
    JPG_IMAGE im = {20, 16, 60, 24, 3, 8, narrow.data() + y * 60, 0, {}};
    ASSERT_EQ(JPD_readLines(h, &im, y + 16 <= 40 ? 16 : 40 - y), 0u);
  }
  for (uint32_t y = 0; y < 40; ++y)
    ASSERT_EQ(0, std::memcmp(&narrow[y * 60], &whole.pixels[y * 120], 60)) << "row " << y;
  JPD_close(h);
  EXPECT_EQ(JPD_openFile(name.c_str(), 100, 1 << 30, 0, &h), JPG_E_RANGE);
  EXPECT_EQ(JPD_openFile(name.c_str(), -1, 0, 0, &h), JPG_E_RANGE);
  std::remove(path.c_str());
}

}  // namespace

namespace {

TEST(JpegDecoderStages, Sse2InverseTransformEqualsScalar) {
  std::mt19937 rng(11);
  const bool avx2 = __builtin_cpu_supports("avx2");
  alignas(16) int16_t a[64], b[64], c[64];
  for (int n = 0; n < 20000; ++n) {
    // Ordinary dequantised blocks, sparse ones, and hostile full-range values.
    int range = n % 3 == 0 ? 32767 : n % 3 == 1 ? 2000 : 300;
    std::uniform_int_distribution<int> d(-range, range);
    // Also blocks with values only in the first four rows and columns, as most of a photograph's.
    for (int i = 0; i < 64; ++i)
      a[i] = static_cast<int16_t>((n % 5 == 0 && i > 6) || (n % 7 == 0 && i > 0) || (n % 3 == 1 && (i >= 32 || i % 8 >= 4))
                                      ? 0
                                      : d(rng));
    std::memcpy(b, a, 128);
    std::memcpy(c, a, 128);
    JPR_idct8x8(a);
    JPR_idct8x8Simd(b);
    if (avx2) JPR_idct8x8Avx2(c);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i << " block " << n;
    for (int i = 0; avx2 && i < 64; ++i) ASSERT_EQ(a[i], c[i]) << "AVX2 sample " << i << " block " << n;
  }
  // A lone DC of 1024 gives 255; 4096 wraps in the range limit.
  for (int16_t dc : {int16_t(1024), int16_t(-1024), int16_t(4096), int16_t(0)}) {
    std::memset(a, 0, 128);
    a[0] = dc;
    std::memcpy(b, a, 128);
    JPR_idct8x8(a);
    JPR_idct8x8Simd(b);
    EXPECT_EQ(a[0], b[0]);
    if (dc == 1024) {
      EXPECT_EQ(a[0], 255);
    }
  }
}

TEST(JpegDecoderStages, ScalarAndSse2DecodeIdentically) {
  const char* args[] = {"-quality 90", "-quality 90 -sample 2x1", "-quality 90 -sample 1x2", "-quality 80 -sample 1x1",
                        "-quality 90 -progressive", "-quality 70 -sample 4x1", "-quality 85 -grayscale",
                        "-quality 85 -grayscale -progressive"};
  for (const char* a : args) {
    SCOPED_TRACE(a);
    std::vector<uint8_t> j = makeJpeg(makeImage(77, 45, 3, 9), a);
    TestImage fast, plain, generic;
    ASSERT_EQ(decodeOurs(j, &fast), 0u);
    ASSERT_EQ(decodeOurs(j, &plain, false, 1), 0u);
    ASSERT_EQ(decodeOurs(j, &generic, false, 2), 0u);
    EXPECT_EQ(fast.pixels, plain.pixels);
    EXPECT_EQ(fast.pixels, generic.pixels);  // the two-level upsamplers follow the generic rule
  }
}

}  // namespace

namespace {

// The eighth-scale stage keeps one sample a block: the block's mean, within rounding of the
// full decode's mean.
TEST(JpegDecoderStages, EighthScaleGivesBlockMeans) {
  std::vector<uint8_t> j = makeJpeg(makeImage(32, 16, 1, 2), "-quality 90");
  JPG_CTX* full = nullptr;
  JPG_CTX* eighth = nullptr;
  ASSERT_EQ(JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &full), 0u);
  ASSERT_EQ(JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &eighth), 0u);
  ASSERT_EQ(eighth->decodeMcuScaled, JPR_decodeMcuEighth);
  for (int m = 0; m < 8; ++m) {
    ASSERT_EQ(full->decodeMcu(full), 0u);
    ASSERT_EQ(eighth->decodeMcuScaled(eighth), 0u);
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum += full->mcuBlocks[i];
    EXPECT_NEAR(eighth->mcuBlocks[0], sum / 64.0, 1.5);
  }
  JPD_close(full);
  JPD_close(eighth);
  alignas(16) int16_t b[64] = {};
  b[0] = 80;  // a flat block: its 4 x 4 reduction is flat at 128 + 80 / 8
  JPR_idct4x4(b);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b[8 * r + c], 138);
}

}  // namespace

namespace {

// cjpeg's progressive script has 10 scans: ten passes, each the image so far, then -1; the last
// pass equals a plain progressive read.
TEST(JpegDecoder, ScanByScanPasses) {
  TestImage src = makeImage(48, 40, 3, 12);
  std::vector<uint8_t> j = makeJpeg(src, "-quality 85 -progressive");
  TestImage whole;
  ASSERT_EQ(decodeOurs(j, &whole), 0u);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h), 0u);
  std::vector<uint8_t> pix(48 * 40 * 3), first;
  JPG_IMAGE im = {48, 40, 144, 24, 3, 8, pix.data(), 0, {}};
  int passes = 0;
  uint32_t r = 0;
  while ((r = JPD_readLinesProgressive(h, &im, 40, 1)) == 0 && passes < 20) {
    if (passes == 0) first = pix;
    ++passes;
  }
  EXPECT_EQ(passes, 10);
  EXPECT_EQ(r, JPG_E_STREAM);
  EXPECT_EQ(pix, whole.pixels);
  EXPECT_NE(first, whole.pixels);  // the first pass has the DC scan only
  JPD_close(h);
}

// The file with the band end of its first AC refinement scan set to se.
std::vector<uint8_t> withRefinementEnd(std::vector<uint8_t> j, uint8_t se) {
  for (size_t p = 2; p + 4 < j.size();) {
    const uint32_t m = 0xFF00 | j[p + 1];
    const size_t len = static_cast<size_t>(j[p + 2]) << 8 | j[p + 3];
    if (m == 0xFFDA) {
      const size_t band = p + 5 + 2 * static_cast<size_t>(j[p + 4]);  // Ss, then Se, then Ah/Al
      if (j[band] > 0 && (j[band + 2] >> 4) > 0) {
        j[band + 1] = se;
        return j;
      }
      // Past the scan's data to the next marker that is not a restart.
      for (p += 2 + len; p + 1 < j.size(); ++p)
        if (j[p] == 0xFF && j[p + 1] != 0 && (j[p + 1] < 0xD0 || j[p + 1] > 0xD7)) break;
      continue;
    }
    p += 2 + len;
  }
  return j;
}

// A scan header refused in the middle of a scan-by-scan read ends the image: the next read
// answers the end instead of decoding the scan's data under the refused header's band.
TEST(JpegDecoder, RefusedScanHeaderEndsTheImage) {
  TestImage src = makeImage(48, 40, 3, 12);
  const std::vector<uint8_t> good = makeJpeg(src, "-quality 85 -progressive");
  const std::vector<uint8_t> j = withRefinementEnd(good, 80);
  ASSERT_NE(j, good);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPD_openMemory(j.data(), static_cast<int32_t>(j.size()), 0, &h), 0u);
  std::vector<uint8_t> pix(48 * 40 * 3);
  JPG_IMAGE im = {48, 40, 144, 24, 3, 8, pix.data(), 0, {}};
  int passes = 0;
  uint32_t r = 0;
  while ((r = JPD_readLinesProgressive(h, &im, 40, 1)) == 0 && passes < 20) ++passes;
  EXPECT_EQ(r, JPG_E_BAD_DATA);
  EXPECT_LT(passes, 10);
  EXPECT_EQ(JPD_readLinesProgressive(h, &im, 40, 1), JPG_E_STREAM);
  EXPECT_EQ(JPD_readLinesProgressive(h, &im, 40, 1), JPG_E_STREAM);
  JPD_close(h);
}

}  // namespace

namespace {

// Every Cb, Cr pair (with Y cycling through its range): the SSE2 YCbCr writer gives the scalar
// tables' bytes.
TEST(JpegDecoderStages, Sse2ColourWriterEqualsScalar) {
  JPG_CTX* ctx = JPG_createContext(nullptr);
  ctx->components = 3;
  ctx->mcuHeight = 8;
  ctx->mcuWidth = 8;
  ctx->maxH = ctx->maxV = ctx->maxHV = 1;
  alignas(16) int16_t blocks[3][64];
  int16_t* pointers[4] = {blocks[0], blocks[1], blocks[2], blocks[2]};
  uint32_t index[4] = {0, 1, 2, 3};
  ctx->planePointers = pointers;
  ctx->planeIndex = index;
  JPR_WRITER plain = JPR_selectWriter(0x2020203, 0), fast = JPR_selectWriter(0x2020203, JPG_CPU_ALL);
  ASSERT_NE(plain, fast);
  std::vector<uint8_t> a(8 * 8 * 3), b(8 * 8 * 3);
  JPG_IMAGE sa = {8, 8, 24, 24, 3, 8, a.data(), 0, {}}, sb = {8, 8, 24, 24, 3, 8, b.data(), 0, {}};
  for (uint32_t n = 0; n < 65536; n += 64) {
    for (int i = 0; i < 64; ++i) {
      uint32_t v = n + static_cast<uint32_t>(i);
      blocks[0][i] = static_cast<int16_t>((v * 7 + n / 64) % 256);
      blocks[1][i] = static_cast<int16_t>(v & 0xFF);
      blocks[2][i] = static_cast<int16_t>(v >> 8);
    }
    plain(ctx, &sa, 0, 8);
    fast(ctx, &sb, 0, 8);
    ASSERT_EQ(a, b) << "at " << n;
  }
  ctx->planePointers = nullptr;
  ctx->planeIndex = nullptr;
  JPG_destroyContext(ctx);
}

}  // namespace
