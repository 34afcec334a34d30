// tests/jpeg/jpeg_encoder_test.cpp: the encoder against its peers: header layout, tables equal to
// cjpeg's, strict decoding by djpeg, quality floors through libjpeg, scalar and SSE2 identity,
// and the refusals of the interface.
#include <gtest/gtest.h>

#include <cstring>

#include <turbojpeg.h>

#include "jpeg_helpers.h"

namespace {

// Returns the first match as a pointer into the caller's vector, so the vector must outlive the
// result and keep its size. A marker that is absent gives nullptr, which the callers check with
// ASSERT_NE before they read the payload.
const Segment* find(const std::vector<Segment>& s, uint32_t marker) {
  for (const Segment& x : s)
    if (x.marker == marker) return &x;
  return nullptr;
}

TEST(JpegEncoder, HeaderSegmentsInOrder) {
  TestImage img = makeImage(40, 24, 3);
  EncodeOptions o;
  o.dpi = 300;
  // Sampling is packed as one byte per component, horizontal factor in the high nibble and
  // vertical in the low one. 0x211111 gives component 1 the byte 0x21, two across and one down,
  // and the other two 0x11; the frame header below repeats these bytes.
  o.sampling = 0x211111;
  std::vector<uint8_t> j;
  ASSERT_EQ(encodeImage(img, o, &j), 0u);
  ASSERT_GE(j.size(), 4u);
  EXPECT_EQ(j[0], 0xFF);
  EXPECT_EQ(j[1], 0xD8);
  EXPECT_EQ(j[j.size() - 2], 0xFF);
  EXPECT_EQ(j[j.size() - 1], 0xD9);
  std::vector<Segment> s = headerSegments(j);
  // The list leaves out SOI and ends with SOS, so a plain colour file has exactly these five
  // entries. The count is asserted because the indexing below relies on it.
  ASSERT_EQ(s.size(), 5u);
  const uint32_t order[] = {0xFFE0, 0xFFDB, 0xFFC4, 0xFFC0, 0xFFDA};
  EXPECT_EQ(s[0].marker, order[0]);
  // APP0: JFIF, version 1.1, dots per inch, 300 = 0x012C in both directions, no thumbnail.
  const uint8_t app0[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0x01, 0x2C, 0x01, 0x2C, 0, 0};
  EXPECT_EQ(s[0].payload, std::vector<uint8_t>(app0, app0 + 14));
  EXPECT_EQ(s[1].marker, order[1]);
  // One DQT segment carries both tables: 2 x (1 id byte + 64 entries) = 130, so the second table's
  // id sits at offset 65.
  EXPECT_EQ(s[1].payload.size(), 130u);
  EXPECT_EQ(s[1].payload[0], 0x00);
  EXPECT_EQ(s[1].payload[65], 0x01);
  EXPECT_EQ(s[2].marker, order[2]);
  // All four Huffman tables share one segment. Each takes 1 id byte, 16 counts and its symbols:
  // two DC tables of 17 + 12 and two AC tables of 17 + 162 make 58 + 358 = 416.
  EXPECT_EQ(s[2].payload.size(), 416u);
  EXPECT_EQ(s[3].marker, order[3]);
  // Precision 8, height 24, width 40 (both big-endian), then id, sampling and quantisation table
  // for each of three components. Height comes before width.
  const uint8_t sof[] = {8, 0, 24, 0, 40, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(s[3].payload, std::vector<uint8_t>(sof, sof + sizeof(sof)));
  EXPECT_EQ(s[4].marker, order[4]);
  // Each component id is followed by its table selectors, DC in the high nibble and AC in the low:
  // luminance uses tables 0, both chroma components tables 1. The tail 0, 63, 0 is the full
  // coefficient range of a baseline scan.
  const uint8_t sos[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  EXPECT_EQ(s[4].payload, std::vector<uint8_t>(sos, sos + sizeof(sos)));
}

// Builds the binary PPM that cjpeg reads. It needs a three-component image, since three bytes are
// read per pixel, and it addresses rows through the stride so that row padding never reaches the
// output.
std::vector<uint8_t> ppm(const TestImage& img) {
  std::string head = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = &img.pixels[static_cast<size_t>(y) * img.stride + 3 * x];
      // Pixels are held as B, G, R while PPM wants R, G, B, hence the reversed order.
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
  return out;
}

// Quantisation tables of every DQT segment, by table number.
std::vector<std::vector<uint8_t>> dqtTables(const std::vector<Segment>& segs) {
  // A table number is two bits, so four slots cover every id. A table that the file does not
  // define stays an empty vector.
  std::vector<std::vector<uint8_t>> t(4);
  for (const Segment& s : segs) {
    if (s.marker != 0xFFDB) continue;
    // One segment may hold several 8-bit tables of 65 bytes each, so a payload of 130 is read at
    // offsets 0 and 65. Two tables in one segment and one table in each of two segments therefore
    // give the same result.
    for (size_t p = 0; p + 65 <= s.payload.size(); p += 65)
      t[s.payload[p] & 3].assign(s.payload.begin() + static_cast<long>(p + 1), s.payload.begin() + static_cast<long>(p + 65));
  }
  return t;
}

TEST(JpegEncoder, TablesEqualCjpeg) {
  TestImage img = makeImage(16, 16, 3);
  std::string in = tempPath("dqt.ppm"), outPath = tempPath("dqt.jpg");
  ASSERT_TRUE(writeFile(in, ppm(img)));
  // The list takes in both ends of the scale and both sides of 50, where libjpeg's scaling formula
  // changes: 25 scales the base tables by 5000 / 25 = 200 percent, 75 by 200 - 2 x 75 = 50
  // percent. At 1 and 100 the entries run into their limits of 255 and 1.
  for (uint32_t q : {1u, 25u, 50u, 60u, 75u, 90u, 100u}) {
    SCOPED_TRACE(q);
    std::string err;
    // The -baseline switch holds the entries to 8 bits even at quality 1, which the 65-byte step
    // in dqtTables depends on.
    ASSERT_EQ(runCommand("cjpeg -quality " + std::to_string(q) + " -baseline " + in + " > " + outPath, &err), 0) << err;
    std::vector<Segment> theirs = headerSegments(readFile(outPath));
    EncodeOptions o;
    o.quality = q;
    std::vector<uint8_t> j;
    ASSERT_EQ(encodeImage(img, o, &j), 0u);
    std::vector<Segment> ours = headerSegments(j);
    auto a = dqtTables(ours), b = dqtTables(theirs);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    // The standard Huffman tables do not vary with quality, so comparing them once is enough.
    if (q != 90) continue;
    // cjpeg without -optimize writes the Annex K Huffman tables too, one DHT each.
    std::vector<uint8_t> dhtTheirs;
    for (const Segment& s : theirs)
      if (s.marker == 0xFFC4) dhtTheirs.insert(dhtTheirs.end(), s.payload.begin(), s.payload.end());
    const Segment* dht = find(ours, 0xFFC4);
    ASSERT_NE(dht, nullptr);
    std::vector<uint8_t> sortedOurs = dht->payload, sortedTheirs = dhtTheirs;
    // Same four tables; the order of cjpeg's segments is its own.
    EXPECT_EQ(sortedOurs.size(), sortedTheirs.size());
    // The id byte holds the class in its high nibble (0 for DC, 1 for AC) and the table number in
    // its low one.
    for (uint8_t tc : {0x00, 0x01, 0x10, 0x11}) {
      // Walks concatenated tables until the id byte matches and returns that table whole: id,
      // counts and symbols. The length has to be summed from the 16 counts, as nothing else marks
      // where a table ends; a DC table with 12 symbols puts the next one 29 bytes on.
      auto table = [&](const std::vector<uint8_t>& p) {
        for (size_t i = 0; i + 17 <= p.size();) {
          size_t n = 0;
          for (int k = 1; k <= 16; ++k) n += p[i + k];
          if (p[i] == tc) return std::vector<uint8_t>(p.begin() + static_cast<long>(i), p.begin() + static_cast<long>(i + 17 + n));
          i += 17 + n;
        }
        return std::vector<uint8_t>();
      };
      EXPECT_EQ(table(sortedOurs), table(sortedTheirs)) << int(tc);
      // Two missing tables would compare equal as empty vectors, so presence is checked
      // separately.
      EXPECT_FALSE(table(sortedOurs).empty());
    }
  }
  std::remove(in.c_str());
  std::remove(outPath.c_str());
}

struct StrictCase {
  const char* name;
  uint32_t width, height, components, sampling, smoothing;
};

// Sizes fall just past or short of a block or MCU edge, such as 17 against 16, which forces
// padding on the right and at the bottom. 65500 is the largest dimension libjpeg accepts, tried
// once across and once down.
const StrictCase STRICT_CASES[] = {
    {"1x1", 1, 1, 3, 0x221111, 0},        {"17x17_420", 17, 17, 3, 0x221111, 0},
    {"20x5_422avg", 20, 5, 3, 0x211111, 1}, {"wide65500x8", 65500, 8, 3, 0x211111, 1},
    {"grey", 33, 19, 1, 0x221111, 0},     {"grey_avg", 9, 70, 1, 0x221111, 1},
    {"422", 61, 37, 3, 0x211111, 0},      {"444", 23, 29, 3, 0x111111, 0},
    {"420avg", 35, 33, 3, 0x221111, 1},   {"411", 45, 11, 3, 0x411111, 1},
    {"440", 19, 45, 3, 0x121111, 0},      {"grey_tall", 3, 65500, 1, 0x11, 0},
};

TEST(JpegEncoder, DjpegStrictDecodesEveryShape) {
  for (const StrictCase& c : STRICT_CASES) {
    SCOPED_TRACE(c.name);
    TestImage img = makeImage(c.width, c.height, c.components, c.width + c.height);
    EncodeOptions o;
    o.sampling = c.sampling;
    o.smoothing = c.smoothing;
    o.quality = 75;
    std::vector<uint8_t> j;
    ASSERT_EQ(encodeImage(img, o, &j), 0u);
    std::string path = tempPath(std::string(c.name) + ".jpg");
    ASSERT_TRUE(writeFile(path, j));
    std::string err;
    // With -strict, djpeg treats warnings as errors, so damage it would normally patch over, such
    // as a scan that ends early, fails here. These are EXPECTs so that the file is still removed
    // and the remaining shapes still run.
    EXPECT_EQ(runCommand("djpeg -strict " + path + " > /dev/null", &err), 0);
    EXPECT_EQ(err, "");
    std::remove(path.c_str());
  }
}

// libjpeg-turbo's own encoder on the same image and settings gives the reference quality; ours
// must come within a small margin of it, and above a fixed floor per quality (measured on the
// test page with a margin), which a broken transform, table or padding misses by far.
struct QualityFloor {
  uint32_t quality;
  double colourDb, greyDb;
};
// Colour runs with halved chroma and a colour conversion, which cap its quality: at 100 the colour
// floor is 39 dB where grey must reach 56.
const QualityFloor FLOORS[] = {{10, 22.5, 23}, {50, 28, 28.5}, {75, 31, 32}, {90, 34, 36.5}, {100, 39, 56}};

// Returns an empty vector when compression fails, leaving the caller's decode step to report it.
std::vector<uint8_t> turboEncode(const TestImage& img, uint32_t quality, int subsamp) {
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int pf = img.components == 3 ? TJPF_BGR : TJPF_GRAY;
  // A null buffer with size 0 lets the library allocate the output, which belongs to it and must
  // go back through tjFree after the copy. The accurate DCT is requested so that the reference is
  // not weakened by a faster approximation.
  int r = tjCompress2(tj, img.pixels.data(), static_cast<int>(img.width), static_cast<int>(img.stride),
                      static_cast<int>(img.height), pf, &buf, &size, img.components == 3 ? subsamp : TJSAMP_GRAY,
                      static_cast<int>(quality), TJFLAG_ACCURATEDCT);
  std::vector<uint8_t> out;
  if (r == 0) out.assign(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

TEST(JpegEncoder, QualityAgainstLibjpegTurbo) {
  for (uint32_t comps : {1u, 3u}) {
    TestImage img = makeImage(123, 77, comps, 7);
    for (const QualityFloor& f : FLOORS) {
      for (uint32_t smoothing : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << comps << " components, q" << f.quality << " smoothing " << smoothing);
        EncodeOptions o;
        o.quality = f.quality;
        // 0x211111 is the same layout as the TJSAMP_422 passed to turboEncode below; the two must
        // change together or the comparison loses its meaning.
        o.sampling = comps == 3 ? 0x211111 : 0x11;
        o.smoothing = smoothing;
        std::vector<uint8_t> j;
        ASSERT_EQ(encodeImage(img, o, &j), 0u);
        TestImage back, ref;
        std::string msg;
        ASSERT_TRUE(decodeWithLibjpeg(j, &back, &msg)) << msg;
        ASSERT_TRUE(decodeWithLibjpeg(turboEncode(img, f.quality, TJSAMP_422), &ref, &msg)) << msg;
        double ours = psnr(img, back), theirs = psnr(img, ref);
        EXPECT_GE(ours, comps == 3 ? f.colourDb : f.greyDb);
        // libjpeg-turbo averages its chroma: compare like with like. At quality 100 its wider
        // colour and transform arithmetic shows (about 1 dB).
        double margin = f.quality == 100 ? 1.5 : 0.4;
        // Colour without smoothing has just the fixed floor to meet. Grey has no chroma to
        // average, so it is held to the reference in both passes: at quality 75 a reference of 33
        // dB demands at least 32.6.
        if (smoothing || comps == 1) {
          EXPECT_GE(ours, theirs - margin) << "libjpeg-turbo " << theirs;
        }
      }
    }
  }
}

struct IdentityCase {
  const char* name;
  uint32_t width, height, components, sampling, smoothing, quality;
};
// Widths such as 67 leave a remainder after steps of 8 or 16 pixels, while 64, 96 and 48 come out
// even, so both the vector loops and their tails are compared.
const IdentityCase IDENTITY_CASES[] = {
    {"444", 67, 35, 3, 0x111111, 0, 90},     {"444avg", 64, 32, 3, 0x111111, 1, 75},
    {"422", 66, 40, 3, 0x211111, 0, 60},     {"422avg", 96, 41, 3, 0x211111, 1, 90},
    {"420", 50, 50, 3, 0x221111, 0, 100},    {"420avg", 48, 48, 3, 0x221111, 1, 20},
    {"grey", 70, 30, 1, 0x11, 0, 90},        {"q1", 40, 40, 3, 0x211111, 1, 1},
    {"rgb", 45, 21, 3, 0x111111, 0, 80},
};

TEST(JpegEncoder, ScalarAndSse2BytesIdentical) {
  for (const IdentityCase& c : IDENTITY_CASES) {
    SCOPED_TRACE(c.name);
    TestImage img = makeImage(c.width, c.height, c.components, c.width);
    EncodeOptions o;
    o.sampling = c.sampling;
    o.smoothing = c.smoothing;
    o.quality = c.quality;
    // The case name switches this option on, so renaming that row would quietly turn it into an
    // ordinary colour case.
    o.rgb = std::string(c.name) == "rgb";
    std::vector<uint8_t> fast, plain;
    ASSERT_EQ(encodeImage(img, o, &fast), 0u);
    // The same options object is used again, so the code path is the one thing that differs
    // between the two encodings.
    o.scalar = true;
    ASSERT_EQ(encodeImage(img, o, &plain), 0u);
    EXPECT_EQ(fast, plain);
  }
}

// Saturated colours drive the transform's intermediate values to their extremes: blocks of
// pure red next to cyan give Cr 128 and -127, black next to white the full luminance swing.
TEST(JpegEncoder, ExtremeColoursIdenticalAndDecodable) {
  TestImage img;
  img.width = 64;
  img.height = 64;
  img.components = 3;
  img.stride = 192;
  img.pixels.resize(192 * 64);
  // Stored B, G, R: red, cyan, black, white, blue, green. The order matters, because neighbouring
  // blocks take neighbouring entries and so red meets cyan and black meets white.
  const uint8_t colours[][3] = {{0, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      // Columns alternate per block; inside some blocks, per pixel column too.
      uint32_t k = ((x / 8) + (y / 8)) % 6;
      // In odd block rows every second pixel takes the next colour. At y = 8, x = 0 gives k = 1,
      // cyan, and x = 1 gives k = 2, black, which puts the strongest change at the highest
      // horizontal frequency.
      if ((y / 8) % 2 && (x % 2)) k = (k + 1) % 6;
      memcpy(&img.pixels[y * 192 + 3 * x], colours[k], 3);
    }
  for (uint32_t sampling : {0x111111u, 0x211111u, 0x221111u})
    for (uint32_t q : {100u, 50u}) {
      SCOPED_TRACE(testing::Message() << std::hex << sampling << std::dec << " q" << q);
      EncodeOptions o;
      o.sampling = sampling;
      o.quality = q;
      o.smoothing = 1;
      std::vector<uint8_t> fast, plain;
      ASSERT_EQ(encodeImage(img, o, &fast), 0u);
      o.scalar = true;
      ASSERT_EQ(encodeImage(img, o, &plain), 0u);
      EXPECT_EQ(fast, plain);
      TestImage back;
      std::string msg;
      EXPECT_TRUE(decodeWithLibjpeg(fast, &back, &msg)) << msg;
    }
}

// The result borrows the image's pixel memory, so the TestImage must stay alive and unresized
// while the encoder reads from it. Fields not set here are zero.
JPG_IMAGE imageOf(TestImage& t) {
  JPG_IMAGE im = {};
  im.width = t.width;
  im.lines = t.height;
  im.stride = t.stride;
  im.bitsPerPixel = 8 * t.components;
  im.components = static_cast<int32_t>(t.components);
  im.bitsPerComponent = 8;
  im.pixels = t.pixels.data();
  return im;
}

// Ends a handle whose output is of no interest, including one that has already refused a call. The
// buffer pointer starts as null, so nothing is freed when finishing hands none back.
uint32_t finishAndDrop(JPG_CTX* h) {
  uint8_t* b = nullptr;
  uint64_t n = 0;
  uint32_t r = JPE_finishMemory(h, &b, &n);
  if (b) JPE_freeMemory(b);
  return r;
}

TEST(JpegEncoder, RefusesSizesOutsideTheFrameHeader) {
  TestImage img = makeImage(8, 8, 1);
  struct {
    uint32_t width, lines;
  } cases[] = {{0, 8}, {65536, 8}, {8, 65536}};
  for (auto c : cases) {
    JPG_CTX* h = nullptr;
    ASSERT_EQ(JPE_createMemory(0, &h), 0u);
    JPG_IMAGE im = imageOf(img);
    im.width = c.width;
    im.lines = c.lines;
    // Wide enough for a row of 65536 grey pixels, so a short stride cannot be the reason for the
    // refusal. The image itself is just 8 x 8, so the size must be refused before pixels are read.
    im.stride = 70000;
    EXPECT_EQ(JPE_writeLines(h, &im, 1), JPG_E_RANGE);
    EXPECT_EQ(JPE_writeLines(h, &im, 1), JPG_E_RANGE);  // kept: the handle can only be finished
    finishAndDrop(h);
  }
}

// libjpeg stops at 65,500 pixels, so the widest frame is checked in its header alone.
TEST(JpegEncoder, WidestFrameKeepsItsWidth) {
  TestImage img = makeImage(65535, 8, 1);
  std::vector<uint8_t> j;
  EncodeOptions o;
  ASSERT_EQ(encodeImage(img, o, &j), 0u);
  std::vector<Segment> segs = headerSegments(j);
  const Segment* sof = find(segs, 0xFFC0);
  ASSERT_NE(sof, nullptr);
  // The width follows one precision byte and two height bytes; 65535 is 0xFFFF.
  EXPECT_EQ(sof->payload[3], 0xFF);
  EXPECT_EQ(sof->payload[4], 0xFF);
  EXPECT_EQ(j[j.size() - 1], 0xD9);
}

TEST(JpegEncoder, RefusesSegmentsThatDoNotFitTheirLength) {
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPE_createMemory(0, &h), 0u);
  std::vector<uint8_t> big(65534, 'x');
  // A segment's 16-bit length counts its own two bytes, so the largest payload is 65535 - 2 =
  // 65533. That one is accepted next and ends up in the file decoded at the end.
  EXPECT_EQ(JPE_writeSegment(h, 0xFFFE, big.data(), 65534), JPG_E_RANGE);
  EXPECT_EQ(JPE_writeSegment(h, 0xFFFE, big.data(), 65533), 0u);
  EXPECT_EQ(JPE_writeSegment(h, 0xFFFF, big.data(), 4), JPG_E_RANGE);
  EXPECT_EQ(JPE_writeSegment(h, 0xFFFE, big.data(), 0), JPG_E_RANGE);
  EXPECT_EQ(JPE_writeSegment(h, 0xFFFE, nullptr, 4), JPG_E_HANDLE);
  TestImage img = makeImage(8, 8, 1);
  JPG_IMAGE im = imageOf(img);
  ASSERT_EQ(JPE_writeLines(h, &im, 8), 0u);
  EXPECT_EQ(JPE_writeSegment(h, 0xFFFE, big.data(), 4), JPG_E_RANGE);  // would land in the scan
  uint8_t* b = nullptr;
  uint64_t n = 0;
  ASSERT_EQ(JPE_finishMemory(h, &b, &n), 0u);
  std::vector<uint8_t> j(b, b + n);
  JPE_freeMemory(b);
  TestImage back;
  std::string msg;
  EXPECT_TRUE(decodeWithLibjpeg(j, &back, &msg)) << msg;
}

TEST(JpegEncoder, SamplingLimits) {
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPE_createMemory(0, &h), 0u);
  // A factor may be at most 4 and an MCU may hold at most ten blocks: 0x441111 needs 16 + 1 + 1 =
  // 18, while 0x321111 needs 6 + 1 + 1 = 8. 0x322111 stays within ten with 6 + 2 + 1 = 9 but is
  // refused; its horizontal factor 2 does not divide 3.
  const struct {
    uint32_t packed, status;
  } cases[] = {{0x441111, JPG_E_RANGE}, {0x322111, JPG_E_RANGE}, {0x321111, 0},
               {0x511111, JPG_E_RANGE}, {0x151111, JPG_E_RANGE}, {0x411111, 0},
               {0x221111, 0},           {0x00111111, 0}};
  for (auto c : cases) EXPECT_EQ(JPE_setSampling(h, c.packed), c.status) << std::hex << c.packed;
  EXPECT_EQ(JPE_setQuality(h, 0), JPG_E_RANGE);
  EXPECT_EQ(JPE_setQuality(h, 101), JPG_E_RANGE);
  EXPECT_EQ(JPE_setSmoothing(h, 2), JPG_E_RANGE);
  EXPECT_EQ(JPE_setComponents(h, 5), JPG_E_RANGE);
  finishAndDrop(h);

  // Four components with the default sampling: component 0's byte is 0.
  ASSERT_EQ(JPE_createMemory(0, &h), 0u);
  TestImage four = makeImage(8, 8, 4);
  JPG_IMAGE im = imageOf(four);
  // The refusal comes from writing, not from creating the handle, since the component count is
  // known from the image passed here.
  EXPECT_EQ(JPE_writeLines(h, &im, 8), JPG_E_ZERO_SAMPLING);
  finishAndDrop(h);
}

TEST(JpegEncoder, HandleChecks) {
  // The first word is right and the second is not, so the check has to look beyond the magic to
  // reject it.
  uint32_t fake[4] = {JPG_MAGIC, 1234, 0, 0};
  EXPECT_EQ(JPG_checkHandle(fake), nullptr);
  EXPECT_EQ(JPE_setQuality(reinterpret_cast<JPG_CTX*>(fake), 50), JPG_E_HANDLE);
  EXPECT_EQ(JPE_createMemory(0, nullptr), JPG_E_HANDLE);
  EXPECT_EQ(JPE_freeMemory(nullptr), JPG_E_HANDLE);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPE_createMemory(0, &h), 0u);
  EXPECT_EQ(JPE_finishMemory(h, nullptr, nullptr), JPG_E_HANDLE);  // the handle stays
  EXPECT_EQ(JPE_writeLines(h, nullptr, 8), JPG_E_HANDLE);
  finishAndDrop(h);
}

TEST(JpegEncoder, OpenHeightWritesDnl) {
  TestImage img = makeImage(16, 21, 1);
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPE_createMemory(0, &h), 0u);
  JPG_IMAGE im = imageOf(img);
  // Zero lines means the height is not yet known: the frame header carries 0 and the real count
  // follows the scan in a DNL segment.
  im.lines = 0;
  ASSERT_EQ(JPE_writeLines(h, &im, 16), 0u);
  // The second call continues where the first stopped, so the pointer moves on by 16 rows. The 5
  // rows left make an incomplete block row, and 16 + 5 = 21 is the count expected in the DNL.
  im.pixels += 16 * img.stride;
  ASSERT_EQ(JPE_writeLines(h, &im, 5), 0u);
  uint8_t* b = nullptr;
  uint64_t n = 0;
  ASSERT_EQ(JPE_finishMemory(h, &b, &n), 0u);
  std::vector<uint8_t> j(b, b + n);
  JPE_freeMemory(b);
  std::vector<Segment> s = headerSegments(j);
  const Segment* sof = find(s, 0xFFC0);
  ASSERT_NE(sof, nullptr);
  EXPECT_EQ(sof->payload[1], 0);
  EXPECT_EQ(sof->payload[2], 0);
  // DNL marker, length 4, the line count 21 as two bytes, then EOI.
  const uint8_t dnl[] = {0xFF, 0xDC, 0x00, 0x04, 0x00, 21, 0xFF, 0xD9};
  ASSERT_GE(j.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(j.end() - 8, j.end()), std::vector<uint8_t>(dnl, dnl + 8));
}

TEST(JpegEncoder, FileEncoderWritesAndRefusesBadNames) {
  std::string path = tempPath("file.jpg");
  // Widens byte by byte, which is right for ASCII paths.
  std::u16string name(path.begin(), path.end());
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPE_createFile(name.c_str(), 0, &h), 0u);
  TestImage img = makeImage(37, 13, 3);
  JPG_IMAGE im = imageOf(img);
  ASSERT_EQ(JPE_writeLines(h, &im, 13), 0u);
  // Finishing comes before the file is read back, so that the whole output is in it.
  ASSERT_EQ(JPE_finishFile(h), 0u);
  TestImage back;
  std::string msg;
  EXPECT_TRUE(decodeWithLibjpeg(readFile(path), &back, &msg)) << msg;
  std::remove(path.c_str());
  std::u16string bad = u"/nonexistent-dir/x.jpg";
  // The finished handle's old value is cleared, so the null check below speaks for the failed call
  // alone.
  h = nullptr;
  EXPECT_EQ(JPE_createFile(bad.c_str(), 0, &h), JPG_E_OPEN);
  EXPECT_EQ(h, nullptr);
}

}  // namespace

namespace {

// A memory result that cannot grow (here: past the size the stream accepts) ends the stream:
// the call that filled the buffer fails with 0xC000001D, finishing gives 0xC0000000 and hands
// back no buffer and no size.
TEST(JpegEncoder, MemoryResultThatCannotGrowEndsTheStream) {
  JPG_CTX* h = nullptr;
  ASSERT_EQ(JPE_createMemory(0, &h), 0u);
  JPG_STREAM* s = &h->stream;
  const uint64_t huge = 1ull << 40;
  s->cursor = static_cast<uint8_t*>(JPG_alloc(16));
  // With size equal to capacity the stream has no free byte, so the first output forces it to grow
  // beyond what it accepts. The 16 bytes allocated above are never meant to be filled.
  s->dataSize = s->capacity = huge - 8;
  TestImage img = makeImage(512, 512, 3, 4);
  JPG_IMAGE im = {512, 512, img.stride, 24, 3, 8, img.pixels.data(), 0, {}};
  EXPECT_EQ(JPE_writeLines(h, &im, 512), JPG_E_WRITE);
  EXPECT_EQ(s->endState, JPG_END_WRITE_FAILED);
  // Both outputs start with values that are neither null nor zero, so the checks below prove that
  // the failing call cleared them.
  uint8_t* buf = reinterpret_cast<uint8_t*>(1);
  uint64_t size = 99;
  EXPECT_EQ(JPE_finishMemory(h, &buf, &size), JPG_E_FAIL);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
