# JPEG codec tests: libjpeg (in-process decoding) and the cjpeg/djpeg/jpegtran tools are the
# oracles; TurboJPEG gives the reference quality of the encoder.
moxcv2_add_test_dir(jpeg LIBS jpeg turbojpeg)

# The decoder's libFuzzer harness, built with clang (libFuzzer is clang's) straight from the
# codec and platform sources, under ASan and UBSan. A short seeded run is part of the tests;
# longer runs are made by hand: build/jpeg_decode_fuzzer -max_total_time=600 corpus/ seeds/
find_program(MOXCV2_CLANGXX NAMES clang++)
if(MOXCV2_CLANGXX)
  file(GLOB jpeg_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/codec/jpeg_*.cpp
       ${CMAKE_SOURCE_DIR}/platform/*.cpp)
  set(jpeg_fuzzer ${CMAKE_BINARY_DIR}/jpeg_decode_fuzzer)
  add_custom_command(OUTPUT ${jpeg_fuzzer}
    COMMAND ${MOXCV2_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/jpeg/fuzz/jpeg_decode_fuzzer.cpp ${jpeg_fuzz_sources} -o ${jpeg_fuzzer}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/jpeg/fuzz/jpeg_decode_fuzzer.cpp ${jpeg_fuzz_sources}
    COMMENT "Building the JPEG decoder fuzzer with clang")
  add_custom_target(jpeg_decode_fuzzer ALL DEPENDS ${jpeg_fuzzer})
  # New inputs go to a scratch corpus in the build dir (the first directory); the seeds stay.
  set(jpeg_fuzz_corpus ${CMAKE_BINARY_DIR}/jpeg_fuzz_corpus)
  add_test(NAME jpeg_decode_fuzzer_seeded
    COMMAND sh -c "rm -rf '${jpeg_fuzz_corpus}' && mkdir -p '${jpeg_fuzz_corpus}' && '${jpeg_fuzzer}' -runs=20000 -max_len=4096 -rss_limit_mb=2048 -timeout=10 -seed=1 '${jpeg_fuzz_corpus}' '${CMAKE_CURRENT_SOURCE_DIR}/jpeg/data/fuzz-seeds'")
  set_tests_properties(jpeg_decode_fuzzer_seeded PROPERTIES TIMEOUT 120)
endif()
