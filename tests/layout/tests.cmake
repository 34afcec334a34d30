# The layout tests check the reduced page runs against leptonica's rank reduction as well.
moxcv2_add_test_dir(layout LIBS lept)

# The generated-page bench (tests/layout/pages, run by tests/layout/score_pages): the engine on
# a PBM page as the layout driver runs it, dumped as JSON, and leptonica's page segmentation as
# a peer. The page tests run the same code in process.
set(pages ${CMAKE_CURRENT_SOURCE_DIR}/layout/pages)
add_executable(layout_daofdump ${pages}/daofdump.cpp ${pages}/pagerun.cpp)
target_link_libraries(layout_daofdump PRIVATE moxcv2_internal)
# The tool is built like the test binaries (the same warnings switched off for old compilers).
get_target_property(test_options test_layout COMPILE_OPTIONS)
if(test_options)
  target_compile_options(layout_daofdump PRIVATE ${test_options})
endif()
add_executable(layout_leptpeer ${pages}/leptpeer.c)
target_link_libraries(layout_leptpeer PRIVATE lept)
set_target_properties(layout_daofdump layout_leptpeer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/layout)
target_sources(test_layout PRIVATE ${pages}/pagerun.cpp)
add_dependencies(test_layout layout_leptpeer)
