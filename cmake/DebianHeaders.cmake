# A header-only library for a cross-build that cannot find its package:
# a copy of Debian's headers (`folder` under /usr/include, holding
# `header`), never the host's other headers, as the imported target
# `target`. Sets `found` to TRUE when the headers are there.
function(d88_debian_headers target folder header found)
  find_path(D88_${folder}_INCLUDE ${folder}/${header} PATHS /usr/include NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH)
  if(NOT D88_${folder}_INCLUDE)
    return()
  endif()
  file(COPY ${D88_${folder}_INCLUDE}/${folder} DESTINATION ${CMAKE_BINARY_DIR}/${folder}-include)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/${folder}-include)
  set(${found} TRUE PARENT_SCOPE)
endfunction()
