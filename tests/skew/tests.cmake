# Skew detector tests. The test pages are made at test time in the build dir: the CCITT pages of
# jbigkit-testdata decoded by jbgtopbm, text pages rendered by ImageMagick, both rotated by
# ImageMagick. A missing tool fails the tests loudly (see skew_pages.cpp).
find_program(MOXCV2_IM_CONVERT NAMES convert-im6.q16 convert PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MOXCV2_IM_CONVERT NAMES convert-im6.q16 convert)
find_program(MOXCV2_JBGTOPBM NAMES jbgtopbm)
moxcv2_add_test_dir(skew)
if(TARGET test_skew)
  target_compile_definitions(test_skew PRIVATE
    MOXCV2_IM_CONVERT="${MOXCV2_IM_CONVERT}" MOXCV2_JBGTOPBM="${MOXCV2_JBGTOPBM}")
endif()
