# Analysis tests: the layout driver, the detection drivers, the analysis page tools and the
# direction recogniser modules, checked with leptonica's skew measure and tesseract's own
# orientation detection. Pages: the skew tests' rotated pages (skew_pages fixture) and the
# direction pages of make_pages.sh (analysis_pages fixture, the small set; the sweeps' full set
# is made by sweep.sh). The sweeps are DISABLED_ tests, run by sweep.sh.
find_program(MOXCV2_IM_CONVERT NAMES convert-im6.q16 convert PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MOXCV2_IM_CONVERT NAMES convert-im6.q16 convert)
find_program(MOXCV2_JBGTOPBM NAMES jbgtopbm)
moxcv2_add_test_dir(analysis LIBS lept z FIXTURES analysis_pages)
add_dependencies(test_analysis kvw47 kvw47cn kvw47ct kvw47kr zlrt wtqxvmal moxconv)
add_test(NAME analysis_pages
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/analysis/make_pages.sh
          ${MOXCV2_IM_CONVERT} ${MOXCV2_JBGTOPBM} ${CMAKE_BINARY_DIR}/analysis-pages small)
# The analysis tests read the skew tests' pages too: this fixture brings that one along.
set_tests_properties(analysis_pages PROPERTIES FIXTURES_SETUP analysis_pages
  FIXTURES_REQUIRED skew_pages TIMEOUT 600)
