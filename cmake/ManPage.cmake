# Build step for a manual page: cmake -DSOURCE=... -DOUTPUT=... -DVERSION=...
# [-DGZIP=...] -P ManPage.cmake. The source page names a version of its own,
# so that `man -l doc/PAGE.1` reads well; the built copy (OUTPUT) names the
# build's, and OUTPUT.gz is that copy compressed without name or time stamp.
file(READ ${SOURCE} page)
string(REGEX REPLACE "\"d88extract [^\"]*\" \"User Commands\""
  "\"d88extract ${VERSION}\" \"User Commands\"" page "${page}")
if(NOT page MATCHES "\"d88extract [^\"]*\" \"User Commands\"")
  message(FATAL_ERROR "${SOURCE}: its .TH line names no \"d88extract VERSION\"")
endif()
file(WRITE ${OUTPUT} "${page}")
if(GZIP)
  execute_process(COMMAND ${GZIP} -9nkf ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
endif()
