# The public header compiles as C and drives the shared library; the library exports nothing
# but the names of interface/exports.map.
add_executable(test_headers_c ${CMAKE_CURRENT_SOURCE_DIR}/headers/header_c.c)
set_target_properties(test_headers_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
  C_EXTENSIONS OFF)
target_compile_options(test_headers_c PRIVATE -pedantic -Werror)
target_include_directories(test_headers_c PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(test_headers_c PRIVATE moxcv2)
add_test(NAME headers.compile_as_c COMMAND test_headers_c)
add_test(NAME headers.exported_names
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/headers/check_exports.sh $<TARGET_FILE:moxcv2>
    ${CMAKE_SOURCE_DIR}/interface/exports.map)
