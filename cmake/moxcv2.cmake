# Build helpers shared by every folder. A folder's sources are all its *.cpp files (a new file
# needs no edit here); a folder with a CMakeLists.txt of its own is added with it instead.

function(moxcv2_add_folder folder)
  string(REPLACE "/" "_" name ${folder})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_library(moxcv2_${name} OBJECT ${srcs})
  target_include_directories(moxcv2_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
  endif()
  set(MOXCV2_OBJECT_TARGETS ${MOXCV2_OBJECT_TARGETS} moxcv2_${name} PARENT_SCOPE)
endfunction()

# moxcv2_add_test_dir(<dir> [LIBS lib...] [FIXTURES fixture]): one GoogleTest binary from
# tests/<dir>/*.cpp; every test of it requires the fixture when one is named.
function(moxcv2_add_test_dir dir)
  cmake_parse_arguments(T "" "FIXTURES" "LIBS" ${ARGN})
  string(REPLACE "/" "_" name ${dir})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE moxcv2_internal GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(test_${name} PRIVATE
    MOXCV2_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MOXCV2_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # GCC 12 at -O3 warns inside libstdc++'s inlined std::string and std::vector code (vector
  # insert, string concatenation, sorting vectors of vectors) where nothing is out of bounds;
  # GCC 13 no longer does. Tests run under ASan, which catches a real overrun.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(test_${name} PRIVATE -Wno-array-bounds -Wno-restrict
                                                -Wno-stringop-overread)
  endif()
  set(fixture)
  if(T_FIXTURES)
    set(fixture FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ${fixture})
endfunction()

# moxcv2_add_module(<name> <sources...>): a stand-in run-time module, <name>.so in build/modules/,
# installed into <libdir>/moxcv2/ (test doubles, under modules/testdoubles, are not installed).
# Modules are separate shared objects: they link the platform layer statically, never the library.
function(moxcv2_add_module name)
  add_library(${name} MODULE ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${MOXCV2_MODULE_DIR})
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/modules/testdoubles")
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${MOXCV2_MODULE_SUBDIR})
  endif()
endfunction()
