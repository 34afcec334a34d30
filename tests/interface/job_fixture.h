// tests/interface/job_fixture.h: every job test starts from a freshly loaded job whose module
// folder holds the test-double modules, and ends with nothing open.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testutil.h"
#include "interface/job.h"
#include "interface/moxcv2.h"

inline const std::string kDoublesFolder = std::string(MOXCV2_BINARY_DIR) + "/modules/testdoubles/";

inline std::string jobTempPath(const char* name) { return testutil::processTempPath(::testing::TempDir(), "job_", name); }

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JOB_resetToLoaded();
    ASSERT_EQ(MOXC_changepath(kDoublesFolder.c_str()), 0);
  }
  void TearDown() override {
    if (JOB_state() >= JOB_STATE_STORED_PAGES) MOXC_close(nullptr);
    JOB_resetToLoaded();
  }
};
