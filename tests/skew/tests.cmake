# Skew detector tests. The test pages are made once per build dir by the skew_pages fixture
# (make_pages.sh): the CCITT pages of jbigkit-testdata decoded by jbgtopbm and DejaVu text pages
# rendered by ImageMagick, all rotated by ImageMagick. A missing tool fails the fixture, and with
# it every skew test, loudly.
find_program(MOXCV2_IM_CONVERT NAMES convert-im6.q16 convert PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MOXCV2_IM_CONVERT NAMES convert-im6.q16 convert)
find_program(MOXCV2_JBGTOPBM NAMES jbgtopbm)
file(GLOB skew_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/skew/*.cpp)
add_executable(test_skew ${skew_test_srcs})
target_link_libraries(test_skew PRIVATE moxcv2_internal GTest::gtest GTest::gtest_main)
target_include_directories(test_skew PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(test_skew PRIVATE
  MOXCV2_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MOXCV2_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME skew_pages
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/skew/make_pages.sh
          ${MOXCV2_IM_CONVERT} ${MOXCV2_JBGTOPBM} ${CMAKE_BINARY_DIR}/skew-pages)
set_tests_properties(skew_pages PROPERTIES FIXTURES_SETUP skew_pages TIMEOUT 600)
gtest_discover_tests(test_skew DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED skew_pages)
