# Installation and packaging, in three install components, each of which is
# one Debian package built by CPack:
#   programs  d88extract: the two programs, their manual pages, the JSON
#             format's description;
#   dev       libd88image-dev: the reader and the volume layer as static
#             libraries, their headers, a CMake package configuration and
#             pkg-config files (d88image: the reader; d88volume: the volume
#             layer on it);
#   web       d88extract-web: the web page, built apart by `make web`;
#   python    python3-d88image: the Python module, where pybind11-dev is
#             there (python/CMakeLists.txt installs it).
# Every directory comes from GNUInstallDirs, so that a build configured for
# /usr puts the library in the multiarch directory; the CMake and
# pkg-config files locate everything relative to themselves, so that a
# relocated prefix and DESTDIR work.
include(CMakePackageConfigHelpers)

set(D88_DEB_PROGRAMS d88extract)
set(D88_DEB_DEV libd88image-dev)
set(D88_DEB_WEB d88extract-web)
set(D88_DEB_PYTHON python3-d88image)

# Each package's /usr/share/doc/PACKAGE holds its copyright file (Debian's
# machine-readable format, from LICENSE) and the changelog, compressed with
# gzip -n so that its bytes do not depend on when the build ran.
find_program(GZIP gzip)
if(GZIP)
  execute_process(COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_SOURCE_DIR}/LICENSE)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE D88_LICENSE_LINES)
list(GET D88_LICENSE_LINES 2 D88_COPYRIGHT_LINE)
string(REGEX REPLACE "^Copyright \\(c\\) " "" D88_COPYRIGHT "${D88_COPYRIGHT_LINE}")
list(SUBLIST D88_LICENSE_LINES 4 -1 D88_LICENSE_BODY)
set(D88_EXPAT "License: Expat\n")
foreach(line IN LISTS D88_LICENSE_BODY)
  if(line STREQUAL "")
    string(APPEND D88_EXPAT " .\n")
  else()
    string(APPEND D88_EXPAT " ${line}\n")
  endif()
endforeach()

function(d88_package_docs component package extra_stanzas)
  set(out ${PROJECT_BINARY_DIR}/copyright-${package})
  file(WRITE ${out}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: d88extract\n\n"
    "Files: *\nCopyright: ${D88_COPYRIGHT}\nLicense: Expat\n\n"
    "${extra_stanzas}${D88_EXPAT}")
  set(dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  if(component STREQUAL "web")
    d88_install_page_file(${out} ${dir} copyright)
    if(GZIP)
      d88_install_page_file(${PROJECT_BINARY_DIR}/changelog.gz ${dir} changelog.gz)
    endif()
    return()
  endif()
  install(FILES ${out} DESTINATION ${dir} RENAME copyright COMPONENT ${component})
  if(GZIP)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${dir} COMPONENT ${component})
  endif()
endfunction()

# The page's files are installed only where `make web` has built the page,
# as it is when the install runs: without it, nothing of the page's.
set(D88_WEB_PAGE ${PROJECT_BINARY_DIR}-web/d88extract.html CACHE FILEPATH
  "The web page to install, from make web")
function(d88_install_page_file file destination name)
  install(CODE "if(EXISTS \"${D88_WEB_PAGE}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE
    RENAME \"${name}\" FILES \"${file}\")
endif()" COMPONENT web)
endfunction()

# The manual pages carry the build's version, and are installed compressed.
function(d88_man_page page)
  set(src ${PROJECT_SOURCE_DIR}/doc/${page}.1)
  set(out ${PROJECT_BINARY_DIR}/${page}.1)
  add_custom_command(OUTPUT ${out} ${out}.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${src} -DOUTPUT=${out} -DVERSION=${PROJECT_VERSION}
      -DDATAROOTDIR=${CMAKE_INSTALL_FULL_DATAROOTDIR} -DINCLUDEDIR=${CMAKE_INSTALL_FULL_INCLUDEDIR}
      -DGZIP=${GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${src} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake VERBATIM)
  add_custom_target(man-${page} ALL DEPENDS ${out} ${out}.gz)
  if(GZIP)
    set(out ${out}.gz)
  endif()
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endfunction()

# A stripped install (cmake --install --strip, and the packages) also drops
# what Debian's packaging drops: the compilers' .comment and .note sections
# of the programs, and the debugging sections of the static library, which
# CMake's own stripping leaves.
function(d88_strip_extra component file)
  if(NOT CMAKE_STRIP)
    return()
  endif()
  list(JOIN ARGN " " flags)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        ${flags} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()

# programs
install(TARGETS d88extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
d88_strip_extra(programs ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:d88extract>)
d88_man_page(d88extract)
d88_package_docs(programs ${D88_DEB_PROGRAMS} "")
if(TARGET d88)
  install(TARGETS d88 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  d88_strip_extra(programs ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:d88>)
  d88_man_page(d88)
endif()
if(TARGET d88info)
  install(TARGETS d88info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  d88_strip_extra(programs ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:d88info>)
  d88_man_page(d88info)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/d88info-json.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${D88_DEB_PROGRAMS} COMPONENT programs)
endif()

# dev
# The volume layer is installed where its JSON library was found (it is
# header-only and not needed by the installed library's users).
set(D88_DEV_LIBRARIES d88image)
if(TARGET d88volume_json)
  list(APPEND D88_DEV_LIBRARIES d88volume_core d88volume)
endif()
install(TARGETS ${D88_DEV_LIBRARIES} EXPORT D88ImageTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(library IN LISTS D88_DEV_LIBRARIES)
  d88_strip_extra(dev ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${library}> --strip-debug
    --enable-deterministic-archives)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/image/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/include/d88image/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/d88image COMPONENT dev)
if(TARGET d88volume_json)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/volume/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT dev)
endif()
d88_package_docs(dev ${D88_DEB_DEV} "")

set(D88IMAGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/D88Image)
install(EXPORT D88ImageTargets NAMESPACE D88Image:: DESTINATION ${D88IMAGE_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/D88ImageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/D88ImageConfig.cmake INSTALL_DESTINATION ${D88IMAGE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/D88ImageConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/D88ImageConfig.cmake ${PROJECT_BINARY_DIR}/D88ImageConfigVersion.cmake
  DESTINATION ${D88IMAGE_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place (${pcfiledir}).
set(D88IMAGE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(D88_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH D88_PC_UP /root/${D88IMAGE_PC_DIR} /root)
  string(REGEX REPLACE "/$" "" D88_PC_UP "${D88_PC_UP}")
  set(D88_PC_PREFIX "\${pcfiledir}/${D88_PC_UP}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/d88image.pc.in ${PROJECT_BINARY_DIR}/d88image.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/d88image.pc DESTINATION ${D88IMAGE_PC_DIR} COMPONENT dev)
if(TARGET d88volume_json)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/d88volume.pc.in ${PROJECT_BINARY_DIR}/d88volume.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/d88volume.pc DESTINATION ${D88IMAGE_PC_DIR} COMPONENT dev)
endif()

# web: the page, from `make web`'s build folder. Nothing of it is built here.
d88_install_page_file(${D88_WEB_PAGE} ${CMAKE_INSTALL_DATADIR}/d88extract d88extract.html)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # Debian's checker takes any .html file for documentation; for a
  # distribution's layout the package says why this one is not.
  d88_install_page_file(${PROJECT_SOURCE_DIR}/cmake/d88extract-web.lintian-overrides
    ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides ${D88_DEB_WEB})
endif()
d88_package_docs(web ${D88_DEB_WEB} "Files: d88extract.html (the zip library bundled into it)
Copyright: 2023 Arjun Barrett
License: Expat
Comment: fflate 0.8.2, taken from the npm registry when the page is built.

")

# The packages. `make package` builds programs and dev, `make package-web`
# the page's (CPACK_COMPONENTS_ALL given on cpack's command line).
set(CPACK_PACKAGE_NAME d88extract)
set(CPACK_PACKAGE_VENDOR "The d88extract developers")
set(CPACK_PACKAGE_CONTACT "The d88extract developers <d88extract@users.noreply.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${D88_DEB_PROGRAMS})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
# d88 loads libcrypto and SQLite itself, when catalog needs them, so
# dpkg-shlibdeps cannot see them: the packages that hold them are named.
get_property(D88_LOADED_PACKAGES GLOBAL PROPERTY D88_LOADED_PACKAGES)
if(D88_LOADED_PACKAGES)
  list(JOIN D88_LOADED_PACKAGES ", " D88_LOADED_DEPENDS)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS ${D88_LOADED_DEPENDS})
endif()
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "list and extract the files of every disk in a D88 image file
d88extract takes one D88 file, floppy-disk images stored back to back, and
for every disk in it lists the files of the volume on that disk and writes
them into the current directory. d88info tells which of them come out
complete, as text or as JSON, and checks that a folder holds them as the
image gives them. d88 is for everyday recovery: it lists images, and
extracts each into a folder of its own with UTF-8 names, replacing
nothing.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${D88_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "D88 floppy-disk image reader library (development files)
The reader of d88extract as a static C++ library: it opens a D88 file,
selects its disks and reads their sectors and track heads, in bounded time
whatever the image's bytes say, and allocates nothing. On it, the volume
library lists the files of each disk's volume, reads their bytes, tells
which come out complete and gives d88info's account as JSON. The package
holds the libraries, their headers, a CMake package configuration
(D88Image) and pkg-config files (d88image, d88volume).")

set(CPACK_DEBIAN_WEB_PACKAGE_NAME ${D88_DEB_WEB})
set(CPACK_DEBIAN_WEB_PACKAGE_SECTION web)
set(CPACK_DEBIAN_WEB_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_WEB_DESCRIPTION "d88extract as a web page, run in the browser
One self-contained HTML file, /usr/share/d88extract/d88extract.html, that
lists and extracts the files of a D88 image file in the browser, shows
which came out complete, and saves them one by one or as a zip archive.
It needs no server and fetches nothing from the network.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${D88_DEB_PYTHON})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
# Built for Debian's python3, whose version the module's name carries.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11~), python3 (<< 3.12)")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "D88 floppy-disk image reader for Python 3
The module d88image lists the disks of a D88 file, the files of each
disk's volume with their health, and reads their bytes and sectors, in
the shape of zipfile; it gives d88info's account as a dict, and runs as
python3 -m d88image ls and info. It is the reader and the volume layer
of d88extract, so it tells what the programs tell.")
# Each package's description opens with its own summary line; without
# this, CPack would put the project's description above each.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
include(CPack)
