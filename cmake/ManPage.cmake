# Build step for a manual page: cmake -DSOURCE=... -DOUTPUT=... -DVERSION=...
# -DDATAROOTDIR=... -DINCLUDEDIR=... [-DGZIP=...] -P ManPage.cmake. The
# source page names a version and the installed files' places for /usr, so
# that `man -l doc/PAGE.1` reads well; the built copy (OUTPUT) names the
# build's version and install directories, and OUTPUT.gz is that copy
# compressed without name or time stamp.
file(READ ${SOURCE} page)
string(REGEX REPLACE "\"d88extract [^\"]*\" \"User Commands\""
  "\"d88extract ${VERSION}\" \"User Commands\"" page "${page}")
if(NOT page MATCHES "\"d88extract [^\"]*\" \"User Commands\"")
  message(FATAL_ERROR "${SOURCE}: its .TH line names no \"d88extract VERSION\"")
endif()
string(REPLACE "/usr/share/" "${DATAROOTDIR}/" page "${page}")
string(REPLACE "/usr/include/" "${INCLUDEDIR}/" page "${page}")
file(WRITE ${OUTPUT} "${page}")
if(GZIP)
  execute_process(COMMAND ${GZIP} -9nkf ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
endif()
