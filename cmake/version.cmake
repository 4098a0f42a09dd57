# The program reports the FILEVERSION of its version resource; project() must carry the same.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/app/soundglass.rc rc_version REGEX "^[ \t]*FILEVERSION[ \t]")
string(REGEX REPLACE "^[ \t]*FILEVERSION[ \t]+([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+).*$"
       "\\1.\\2.\\3.\\4" rc_version "${rc_version}")
if(NOT rc_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "project() says version ${PROJECT_VERSION} but app/soundglass.rc says '${rc_version}'")
endif()
