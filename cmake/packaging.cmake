# What an installation holds besides the two programs (their install() rules
# sit next to their targets), and the packages: `cpack -G DEB` in a Linux
# build directory, `cpack -G ZIP` in a Windows one (scripts/build-windows.sh
# --package).
include(GNUInstallDirs)

# Build trees configured before the package had a real address keep a
# placeholder in their cache that Debian's checks refuse; drop it.
if(MOLTRABECK_PACKAGE_MAINTAINER STREQUAL "moltrabeck maintainers <moltrabeck@localhost>")
  unset(MOLTRABECK_PACKAGE_MAINTAINER CACHE)
endif()
set(MOLTRABECK_PACKAGE_MAINTAINER "Moltrabeck Developers <maintainers@moltrabeck.org>"
    CACHE STRING "Maintainer of the Debian package: name and address")

set(CPACK_PACKAGE_NAME moltrabeck)
set(CPACK_PACKAGE_VENDOR "The moltrabeck developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MOLTRABECK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "import terminal booking files into a MariaDB/MySQL bookings table")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# Packs FILE into OUT with gzip -9 -n: no name or time stamp inside, so every
# build of a version packs the same bytes.
function(moltrabeck_gzip file out)
  add_custom_command(
    OUTPUT ${out}
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${file} ${out}
    DEPENDS ${file}
    COMMENT "Compressing ${out}"
    VERBATIM)
endfunction()

# The documentation the README points to, in docs/ beside it as in the
# sources, with the links that leave docs/ bent to an installation's layout:
# the figures sit in docs/figures/, and in the Windows zip the README is
# README.txt.
file(GLOB _docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(_docs_out)
foreach(_doc ${_docs})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_doc})
  get_filename_component(_name ${_doc} NAME)
  file(READ ${_doc} _text)
  if(WIN32)
    string(REPLACE "](../README.md" "](../README.txt" _text "${_text}")
  endif()
  string(REPLACE "](../bench/figures/" "](figures/" _text "${_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/installed-docs/${_name} "${_text}")
  list(APPEND _docs_out ${PROJECT_BINARY_DIR}/installed-docs/${_name})
endforeach()
file(GLOB _figures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/figures/*.png)

if(NOT WIN32)
  set(_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/moltrabeck)
  set(_gen ${PROJECT_BINARY_DIR}/package-files)
  set(_packed)

  # Debian keeps manual pages gzip-compressed.
  foreach(_page moltrabeck.1 moltrabeck-ini.1)
    moltrabeck_gzip(${PROJECT_BINARY_DIR}/man/${_page} ${PROJECT_BINARY_DIR}/man/${_page}.gz)
    list(APPEND _packed ${PROJECT_BINARY_DIR}/man/${_page}.gz)
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/man/moltrabeck.1.gz ${PROJECT_BINARY_DIR}/man/moltrabeck-ini.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The copyright file in machine-readable form, with the licence text of
  # LICENSE (its lines indented, blank lines as " .").
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE _licence)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  if(NOT _licence MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by the licence text")
  endif()
  set(MOLTRABECK_COPYRIGHT ${CMAKE_MATCH_1})
  string(REPLACE "\n\n" "\n.\n" _text "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " MOLTRABECK_LICENCE_TEXT " ${_text}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in ${_gen}/copyright @ONLY)
  install(FILES ${_gen}/copyright DESTINATION ${_doc_dir})

  # A package built here is Debian-native: its changelog is changelog.gz,
  # one entry for this version dated like the manual pages, pointing to the
  # full changelog beside it.
  execute_process(COMMAND date -u -R -d "${MOLTRABECK_RELEASE_DATE} 00:00:00"
                  OUTPUT_VARIABLE MOLTRABECK_RELEASE_DATE_RFC2822
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _date_status)
  if(NOT _date_status EQUAL 0)
    message(FATAL_ERROR "date cannot convert the release date ${MOLTRABECK_RELEASE_DATE}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in ${_gen}/changelog @ONLY)
  moltrabeck_gzip(${_gen}/changelog ${_gen}/changelog.gz)
  moltrabeck_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_gen}/CHANGELOG.md.gz)
  list(APPEND _packed ${_gen}/changelog.gz ${_gen}/CHANGELOG.md.gz)
  install(FILES ${_gen}/changelog.gz ${_gen}/CHANGELOG.md.gz DESTINATION ${_doc_dir})

  add_custom_target(package_files ALL DEPENDS ${_packed})

  # The README and the pages it points to, where the manual pages send
  # their readers.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${_doc_dir})
  install(FILES ${_docs_out} DESTINATION ${_doc_dir}/docs)
  install(FILES ${_figures} DESTINATION ${_doc_dir}/docs/figures)
  # The alerting rules the settings page describes, for Prometheus to load.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/prometheus/moltrabeck-rules.yml DESTINATION ${_doc_dir}/docs/prometheus)
  # The sample caller of the operating notes.
  install(FILES ${PROJECT_SOURCE_DIR}/samples/import-one-file.sh DESTINATION ${_doc_dir}/examples)

  # The schema is an example for a new site; an existing database keeps its own.
  install(FILES ${PROJECT_SOURCE_DIR}/sql/schema.sql
          DESTINATION ${CMAKE_INSTALL_DATADIR}/moltrabeck)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MOLTRABECK_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # CPack puts the summary above this text.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "moltrabeck is started once per booking file that a time-and-attendance
terminal delivers (delimited dta files and the fixed-width 40p, 50p and
62p records). It completes every booking from the terminal's master data
and inserts it into the bookings table in one transaction, reporting
existing and rejected bookings in its run log and exit code.
moltrabeck-ini writes its encrypted connection settings.")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mariadb-client")

  # The package must name the client library it links; dpkg-shlibdeps finds it
  # (with the C and C++ runtimes) from the binaries themselves.
  find_program(MOLTRABECK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(MOLTRABECK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmariadb3, libstdc++6, libgcc-s1, libc6")
  endif()
else()
  # The Windows zip: the two programs at its top beside what a Windows user
  # opens without further tools, the manuals as HTML, the documentation as
  # the Markdown text it is written in.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . RENAME CHANGELOG.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/sql/schema.sql DESTINATION .)

  # The README as README.txt, with the names of what the zip holds.
  include(${PROJECT_SOURCE_DIR}/cmake/zip-readme.cmake)
  moltrabeck_zip_readme(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/zip-readme/README.txt)
  install(FILES ${PROJECT_BINARY_DIR}/zip-readme/README.txt DESTINATION .)
  install(FILES ${_docs_out} DESTINATION docs)
  install(FILES ${_figures} DESTINATION docs/figures)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/prometheus/moltrabeck-rules.yml DESTINATION docs/prometheus)

  find_program(MOLTRABECK_MANDOC mandoc)
  if(MOLTRABECK_MANDOC)
    set(_html)
    foreach(_page moltrabeck moltrabeck-ini)
      set(_out ${PROJECT_BINARY_DIR}/man/${_page}.html)
      add_custom_command(
        OUTPUT ${_out}
        COMMAND sh -c "\"$0\" -T html -W warning \"$1\" > \"$2\""
                ${MOLTRABECK_MANDOC} ${PROJECT_BINARY_DIR}/man/${_page}.1 ${_out}
        DEPENDS ${PROJECT_BINARY_DIR}/man/${_page}.1
        COMMENT "Writing the manual ${_page}.html"
        VERBATIM)
      list(APPEND _html ${_out})
    endforeach()
    add_custom_target(manuals_html ALL DEPENDS ${_html})
    install(FILES ${_html} DESTINATION .)
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
endif()

include(CPack)
