# cmake/RepofeedPackageDate.cmake - read by cpack: the one date every file in a package carries.
# A builder's SOURCE_DATE_EPOCH stays as given. Without one, the date is the last commit's,
# or, in sources without their history (a release tarball), the changelog's top entry's: a
# date that belongs to the sources, so that two builds of them give the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
set(_src "${CPACK_REPOFEED_SOURCE_DIR}")
set(_epoch "")
# Only the sources' own history counts: sources unpacked somewhere inside another git
# checkout would otherwise take that checkout's last commit.
if(EXISTS "${_src}/.git")
  execute_process(COMMAND git -C "${_src}" log -1 --format=%ct
                  OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    set(_epoch "")
  endif()
endif()
if(NOT _epoch MATCHES "^[0-9]+$")
  # The trailer line of the top entry: " -- Name <address>  Mon, 21 Dec 2026 09:00:00 +0000".
  file(STRINGS "${_src}/packaging/changelog" _trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" _date "${_trailer}")
  execute_process(COMMAND date -u -d "${_date}" +%s
                  OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT _epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no date for the package: neither git nor packaging/changelog gave one")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
