# The README of the Windows zip: README.md with the names of the files as
# the zip holds them (LICENSE.txt, CHANGELOG.txt, schema.sql, the manuals as
# HTML) and, in place of the commands of the source tree, what the zip
# holds. Every part it replaces must be found, so that a changed README
# stops the build instead of leaving a wrong name in the zip.
#
# Also a script: cmake -DIN=README.md -DOUT=README.txt -P cmake/zip-readme.cmake
# (the zip's check compares the packed README.txt with it).

function(moltrabeck_zip_readme in out)
  file(READ ${in} _text)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
  endif()

  set(_holds [=[## What this zip holds

- `moltrabeck.exe` and `moltrabeck-ini.exe`, the two programs; they need
  no DLL besides Windows' own.
- `moltrabeck.html` and `moltrabeck-ini.html`, their manual pages.
- `schema.sql`, the example schema.
- `README.txt` (this file), `CHANGELOG.txt` and `LICENSE.txt`.
- `docs/`, the pages named below, with their figures in `docs/figures/`
  and the alerting rules in `docs/prometheus/moltrabeck-rules.yml`.

The demo and the test suite need the sources and a Debian machine.

]=])
  string(FIND "${_text}" "## The two commands\n" _from)
  string(FIND "${_text}" "## Command line\n" _to)
  if(_from EQUAL -1 OR _to LESS _from)
    message(FATAL_ERROR "${in}: no section \"The two commands\" before \"Command line\" to replace")
  endif()
  string(SUBSTRING "${_text}" 0 ${_from} _head)
  string(SUBSTRING "${_text}" ${_to} -1 _tail)
  set(_text "${_head}${_holds}${_tail}")

  foreach(_pair
      "(`LICENSE`)|(`LICENSE.txt`)"
      "`CHANGELOG.md`|`CHANGELOG.txt`"
      "`sql/schema.sql`|`schema.sql`"
      "(`man/moltrabeck.1.in`)|(`moltrabeck.html`)"
      "(`man/*.1.in`;\n  HTML in the Windows zip)|(`moltrabeck.html` and\n  `moltrabeck-ini.html`)")
    string(FIND "${_pair}" "|" _bar)
    string(SUBSTRING "${_pair}" 0 ${_bar} _old)
    math(EXPR _bar "${_bar} + 1")
    string(SUBSTRING "${_pair}" ${_bar} -1 _new)
    string(FIND "${_text}" "${_old}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "${in}: \"${_old}\" not found; the zip's README would name a file it does not hold")
    endif()
    string(REPLACE "${_old}" "${_new}" _text "${_text}")
  endforeach()
  file(WRITE ${out} "${_text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED IN AND DEFINED OUT)
  moltrabeck_zip_readme(${IN} ${OUT})
endif()
