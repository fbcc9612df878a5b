# What a release is called and when it was made. The version is the one of
# project(); its date is read from that version's entry in CHANGELOG.md, so
# a version cannot be built before the changelog names it, and every build
# of it dates its manual pages and package alike.
set(_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})
string(REPLACE "." "\\." _version_pattern "${PROJECT_VERSION}")
file(STRINGS ${_changelog} _entry REGEX "^## \\[${_version_pattern}\\] - [0-9]+-[0-9]+-[0-9]+$")
if(NOT _entry MATCHES "([0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## [${PROJECT_VERSION}] - YYYY-MM-DD\" "
                      "for the version set in project()")
endif()
set(MOLTRABECK_RELEASE_DATE ${CMAKE_MATCH_1})

# The programs report the version from a generated header.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
               ${PROJECT_BINARY_DIR}/generated/moltrabeck/version.h @ONLY)
add_library(mb_version INTERFACE)
target_include_directories(mb_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# The manual pages carry the version and its date.
foreach(_page moltrabeck.1 moltrabeck-ini.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${_page}.in ${PROJECT_BINARY_DIR}/man/${_page} @ONLY)
endforeach()
