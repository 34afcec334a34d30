# libFuzzer harnesses (tests/fuzz/CMakeLists.txt), built with clang in a build of their own under
# build/fuzz (libFuzzer is clang's; the library is built there with ASan, UBSan and the fuzzer's
# coverage), each run here for a fixed number of runs from its seed corpus. Every PDF that the
# library reports as written must pass qpdf --check (libqpdf, in the harness). Longer runs are
# made by hand, for instance:
#   build/fuzz/tests/fuzz/jpeg_pages_fuzzer -max_total_time=600 corpus/ tests/fuzz/seeds/jpeg_pages
# The page an input of the layout harness draws, as a PBM for layout_daofdump (normal build).
add_executable(layout_page_pbm ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/layout_page_pbm.cpp)
target_link_libraries(layout_page_pbm PRIVATE moxcv2_internal)
set_target_properties(layout_page_pbm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fuzz)
find_program(MOXCV2_CLANG NAMES clang)
find_program(MOXCV2_CLANGXX NAMES clang++)
if(MOXCV2_CLANG AND MOXCV2_CLANGXX)
  include(ExternalProject)
  set(fuzz_build ${CMAKE_BINARY_DIR}/fuzz)
  ExternalProject_Add(fuzz_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${fuzz_build}
    CMAKE_ARGS -DCMAKE_C_COMPILER=${MOXCV2_CLANG} -DCMAKE_CXX_COMPILER=${MOXCV2_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOXCV2_SANITIZE=ON -DMOXCV2_FUZZ=ON
               -DMOXCV2_TESTS=OFF -DMOXCV2_BENCH=OFF -DMOXCV2_WERROR=${MOXCV2_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  # Runs of each harness: together well under a minute on CI's machine.
  set(fuzz_runs jpeg_decode 20000 stored_pages 4000 jpeg_pages 3000 host_records 1000 layout_pages 40)
  while(fuzz_runs)
    list(POP_FRONT fuzz_runs name runs)
    add_test(NAME fuzz_${name}
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzzer.sh ${fuzz_build}/tests/fuzz/${name}_fuzzer
              ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${name} ${runs} ${CMAKE_BINARY_DIR}/fuzz-runs/${name})
    set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300)
  endwhile()
endif()
