// tests/jpeg/jpeg_helpers.h: shared helpers of the JPEG tests: test images, encoding through our
// encoder, decoding through libjpeg in-process, running the command-line peers, PSNR.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "codec/jpeg_enc.h"

struct TestImage {
  uint32_t width = 0, height = 0, components = 0, stride = 0;
  std::vector<uint8_t> pixels;  // blue, green, red for colour
};

// A photo-like page: smooth gradients, text-like strokes and some noise (seeded).
TestImage makeImage(uint32_t width, uint32_t height, uint32_t components, uint32_t seed = 1);

struct EncodeOptions {
  uint32_t quality = 90;
  uint32_t sampling = 0x221111;
  uint32_t smoothing = 0;
  bool scalar = false;      // processor mask without SSE2
  bool rgb = false;         // JPE_setRgbNoTransform
  int dpi = 0;              // > 0: a JFIF APP0 with this density first
};

// Encodes into memory; the status of the first failing call, bytes in out.
uint32_t encodeImage(const TestImage& img, const EncodeOptions& o, std::vector<uint8_t>* out);

// Decodes with libjpeg; false on any libjpeg error or warning. Pixels come out blue, green, red
// for colour (to compare with the source).
bool decodeWithLibjpeg(const std::vector<uint8_t>& jpeg, TestImage* out, std::string* message);
// The same with options: fancy (interpolating) upsampling, YCbCr planes instead of blue, green,
// red.
bool decodeWithLibjpegAs(const std::vector<uint8_t>& jpeg, TestImage* out, bool fancy, bool planes);

double psnr(const TestImage& a, const TestImage& b);

std::string tempPath(const std::string& name);
bool writeFile(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> readFile(const std::string& path);
// Runs a shell command; exit status, with stderr captured into err.
int runCommand(const std::string& cmd, std::string* err);

// Marker segments of a JPEG up to SOS: {marker, payload}.
struct Segment {
  uint32_t marker;
  std::vector<uint8_t> payload;
};
std::vector<Segment> headerSegments(const std::vector<uint8_t>& jpeg);
