# Installation (cmake --install): the library with its SONAME and version links, the public
# header in include/moxcv2/, the run-time modules in <libdir>/moxcv2/, the example host, a
# pkg-config file and a CMake package (moxcv2::moxcv2). Both package files find the tree from
# their own place, so an installed tree may be moved or installed with --prefix.
include(CMakePackageConfigHelpers)

set(MOXCV2_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/moxcv2)
target_include_directories(moxcv2 INTERFACE $<INSTALL_INTERFACE:${MOXCV2_INCLUDE_SUBDIR}>)
install(TARGETS moxcv2 EXPORT moxcv2Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/interface/moxcv2.h DESTINATION ${MOXCV2_INCLUDE_SUBDIR})

set(MOXCV2_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/moxcv2)
install(EXPORT moxcv2Targets NAMESPACE moxcv2:: DESTINATION ${MOXCV2_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/moxcv2Config.cmake.in
  ${CMAKE_BINARY_DIR}/moxcv2Config.cmake INSTALL_DESTINATION ${MOXCV2_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/moxcv2ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/moxcv2Config.cmake ${CMAKE_BINARY_DIR}/moxcv2ConfigVersion.cmake
  DESTINATION ${MOXCV2_CMAKE_DIR})

# pkg-config: the prefix relative to the .pc file's own folder.
set(MOXCV2_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH MOXCV2_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${MOXCV2_PKGCONFIG_DIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" MOXCV2_PC_TO_PREFIX "${MOXCV2_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/moxcv2.pc.in ${CMAKE_BINARY_DIR}/moxcv2.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/moxcv2.pc DESTINATION ${MOXCV2_PKGCONFIG_DIR})

# The first OCR engine's dictionary files (*.ocr), which the build writes beside the modules, go
# with them; they are looked for when the install runs, whichever module made them.
install(CODE "file(GLOB moxcv2_dictionaries \"${MOXCV2_MODULE_DIR}/*.ocr\")
  if(moxcv2_dictionaries)
    file(INSTALL \${moxcv2_dictionaries}
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${MOXCV2_MODULE_SUBDIR}\")
  endif()")
