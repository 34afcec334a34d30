# The installed tree: cmake --install into a folder of the test's own, then a small host built
# against it with pkg-config and one with the CMake package, both run; the installed moxconv
# finds its modules. Sanitizer builds hand their flags to the hosts (the library needs them).
set(install_host_flags "")
if(MOXCV2_SANITIZE)
  set(install_host_flags "-fsanitize=address,undefined")
endif()
add_test(NAME install.tree_builds_and_runs_a_host
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.sh ${CMAKE_BINARY_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/install ${CMAKE_BINARY_DIR}/install_test "${install_host_flags}"
    ${CMAKE_C_COMPILER} ${CMAKE_COMMAND})
set_tests_properties(install.tree_builds_and_runs_a_host PROPERTIES TIMEOUT 300)
