// tests/analysis/job_pages.h: one page through the job with deskew or direction (options 0x2,
// 0x4) into a stored-page file, read back, and judged: the output upright (equal to the upright
// page, row for row) or straight (leptonica's pixFindSkew); shared by the job tests and sweeps.
#pragma once
#include <leptonica/allheaders.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/analysis/analysis_fixture.h"
#include "tests/intake/intake_util.h"
#include "tests/support/testutil.h"

// The page's image after the job: status of MOXC_spmake and the stored image (Flate rows).
struct JobOutput {
  int32_t status = -1;
  StoredImage image;
};

inline JobOutput runJob(BitPage& page, uint32_t languages, uint32_t options,
                        const std::string& path) {
  JobOutput out;
  JOB_resetToLoaded();
  if (MOXC_changepath(kModules.c_str()) != 0 || MOXC_modeset(0, languages) != 0) return out;
  uint8_t mask[8] = {1, 0, 8, 0, 2, 0, 0, 0};  // Flate only: rows the test can read back
  if (MOXC_submodeset(0, reinterpret_cast<SUBMODEREC*>(mask)) != 0) return out;
  if (MOXC_exopen(path.c_str(), options, 0) != 0) return out;
  out.status = MOXC_spmake(&page.d);
  MOXC_close(nullptr);
  std::vector<StoredImage> pages;
  if (readStoredPages(testutil::readFile(path), &pages) && pages.size() == 1)
    out.image = pages[0];
  else
    out.status = -1;
  JOB_resetToLoaded();
  return out;
}

// Whether the stored image is the page, pixel for pixel.
inline bool samePage(const StoredImage& s, const BitPage& page) {
  if (s.width != page.d.width || s.height != page.d.height || s.bits != 1) return false;
  const size_t rowBytes = (s.width + 7) / 8;
  for (uint32_t y = 0; y < s.height; ++y)
    for (size_t i = 0; i < rowBytes; ++i) {
      uint8_t mask = 0xFF;
      if (i + 1 == rowBytes && s.width % 8) mask = static_cast<uint8_t>(0xFF00 >> (s.width % 8));
      const uint8_t* r = const_cast<BitPage&>(page).row(y);
      if ((s.rows[y * rowBytes + i] & mask) != (r[i] & mask)) return false;
    }
  return true;
}

// leptonica's skew of a one-bit stored image, degrees; its confidence in *confidence.
inline double peerSkew(const StoredImage& s, float* confidence) {
  std::string pbm = "P4\n" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n";
  pbm.append(reinterpret_cast<const char*>(s.rows.data()), s.rows.size());
  PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(pbm.data()), pbm.size());
  float angle = 0, conf = 0;
  if (!pix || pixFindSkew(pix, &angle, &conf) != 0) angle = 90, conf = 0;
  pixDestroy(&pix);
  if (confidence) *confidence = conf;
  return angle;
}
