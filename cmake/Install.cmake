# Installation and packaging: the program, its manual page, the reader as a
# static library with its headers and a CMake package configuration, and a
# Debian package built by CPack.
include(CMakePackageConfigHelpers)

install(TARGETS d88extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${PROJECT_SOURCE_DIR}/doc/d88extract.1 ${PROJECT_BINARY_DIR}/d88extract.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/d88extract.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The changelog, compressed as Debian keeps it: gzip -n, so that the bytes do
# not depend on when the build ran.
find_program(GZIP gzip)
if(GZIP)
  execute_process(COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# d88info, built when the JSON library is there.
if(TARGET d88info)
  install(TARGETS d88info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${PROJECT_SOURCE_DIR}/doc/d88info.1 ${PROJECT_BINARY_DIR}/d88info.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/d88info.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/d88info-json.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The web page, built apart with emscripten (make web, which make install
# and make package run first).
set(D88_WEB_PAGE ${PROJECT_SOURCE_DIR}/build-web/d88extract.html CACHE FILEPATH
  "The web page to install, from make web")
install(FILES ${D88_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/d88extract OPTIONAL)

install(TARGETS d88image EXPORT D88ImageTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/image/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(D88IMAGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/D88Image)
install(EXPORT D88ImageTargets NAMESPACE D88Image:: DESTINATION ${D88IMAGE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/D88ImageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/D88ImageConfig.cmake INSTALL_DESTINATION ${D88IMAGE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/D88ImageConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/D88ImageConfig.cmake ${PROJECT_BINARY_DIR}/D88ImageConfigVersion.cmake
  DESTINATION ${D88IMAGE_CMAKE_DIR})

set(CPACK_PACKAGE_NAME d88extract)
set(CPACK_PACKAGE_VENDOR "The d88extract developers")
set(CPACK_PACKAGE_CONTACT "The d88extract developers <d88extract@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract the files of every disk in a D88 image file")
set(CPACK_PACKAGE_DESCRIPTION
  "d88extract takes one D88 file, floppy-disk images stored back to back, and for every disk in it lists the files of the volume on that disk and writes them into the current directory; d88info tells which of them come out complete. The package also holds the D88 reader as a static library with its headers and a CMake package configuration.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
