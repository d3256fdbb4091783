# SPDX-License-Identifier: Apache-2.0
# debian/changelog, made from the project's CHANGELOG.md (Keep a Changelog
# form):
#
#   ## [1.1.0] - 2026-12-22
#   ### Added
#   - An entry, continued on
#     indented lines.
#
# becomes, for every release up to and including <version>, newest first,
#
#   <source> (1.1.0) unstable; urgency=medium
#
#     * Added: An entry, continued on indented lines.
#
#    -- <maintainer>  Tue, 22 Dec 2026 12:00:00 +0000
#
# "Unreleased" and versions newer than <version> are left out; a <version>
# without an entry is an error, so that no release goes out undescribed.
# The package is native: its version is the project's, with no Debian
# revision.
#
# As a script it writes (or, with -DCHECK=ON, compares) debian/changelog for
# the version of project() in CMakeLists.txt and the Maintainer of
# debian/control:
#
#   cmake -DSOURCE=<source tree> [-DCHECK=ON] -P cmake/debian/changelog.cmake

# Breaks a text into lines of at most 72 characters at its spaces.
function(tesk_wrap_text text out)
  string(ASCII 1 semicolon) # stands for ";", CMake's list separator, while wrapping
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE " " ";" words "${text}")
  set(lines "")
  set(line "")
  foreach(word ${words})
    string(LENGTH "${line} ${word}" n)
    if(line AND n GREATER 72)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    elseif(line)
      string(APPEND line " ${word}")
    else()
      set(line "${word}")
    endif()
  endforeach()
  string(REPLACE "${semicolon}" ";" text "${lines}${line}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The English day of the week of a date (Sakamoto's method).
function(tesk_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR dow "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${dow} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# tesk_debian_changelog(<CHANGELOG.md> <version> <source> <maintainer> <output>)
# writes <output>.
function(tesk_debian_changelog markdown version source maintainer output)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  file(STRINGS "${markdown}" lines)
  set(text "")
  set(entry "")      # version of the entry being read; empty outside a release
  set(section "")
  set(item "")       # the bullet being read
  set(found OFF)
  # Appends the bullet read so far to the entry's text.
  macro(flush_item)
    if(entry AND item)
      string(REGEX REPLACE "`" "" item "${item}")
      tesk_wrap_text("${section}: ${item}" wrapped)
      string(REPLACE "\n" "\n    " wrapped "${wrapped}")
      string(APPEND text "  * ${wrapped}\n")
    endif()
    set(item "")
  endmacro()
  macro(flush_entry)
    flush_item()
    if(entry)
      string(APPEND text "\n -- ${maintainer}  ${entry_date}\n\n")
    endif()
    set(entry "")
  endmacro()
  # Releases of one day keep their order in Debian's changelog, which wants
  # each entry later than the one before: the newest of a day is at 12:00,
  # each older one a minute earlier.
  set(dates "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## \\[[0-9.]+\\] - ([0-9-]+)$")
      list(APPEND dates ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(index 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      flush_entry()
      if(line MATCHES "^## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - (([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]))$")
        set(v ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
        set(y ${CMAKE_MATCH_3})
        math(EXPR m "1${CMAKE_MATCH_4} - 100")
        math(EXPR d "1${CMAKE_MATCH_5} - 100")
        # Newer releases of the same day.
        set(newer 0)
        set(j 0)
        while(j LESS index)
          list(GET dates ${j} other)
          if(other STREQUAL date)
            math(EXPR newer "${newer} + 1")
          endif()
          math(EXPR j "${j} + 1")
        endwhile()
        math(EXPR index "${index} + 1")
        math(EXPR minute "60 - ${newer}")
        if(minute EQUAL 60)
          set(clock "12:00:00")
        elseif(minute LESS 10)
          set(clock "11:0${minute}:00")
        else()
          set(clock "11:${minute}:00")
        endif()
        if(v VERSION_LESS_EQUAL version)
          if(v VERSION_EQUAL version)
            set(found ON)
          endif()
          set(entry ${v})
          math(EXPR mi "${m} - 1")
          list(GET month_names ${mi} mname)
          tesk_weekday(${y} ${m} ${d} wday)
          if(d LESS 10)
            set(d "0${d}")
          endif()
          set(entry_date "${wday}, ${d} ${mname} ${y} ${clock} +0000")
          string(APPEND text "${source} (${v}) unstable; urgency=medium\n\n")
        endif()
      elseif(NOT line MATCHES "^## \\[Unreleased\\]")
        message(FATAL_ERROR "${markdown}: a release heading is \"## [X.Y.Z] - YYYY-MM-DD\", not \"${line}\"")
      endif()
    elseif(line MATCHES "^### (.+)$")
      set(heading "${CMAKE_MATCH_1}") # flush_item's own matches overwrite CMAKE_MATCH_*
      flush_item()
      set(section "${heading}")
    elseif(line MATCHES "^- (.+)$")
      set(first "${CMAKE_MATCH_1}")
      flush_item()
      set(item "${first}")
    elseif(item AND line MATCHES "^  +(.+)$")
      string(APPEND item " ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  flush_entry()
  if(NOT found)
    message(FATAL_ERROR "${markdown} has no entry \"## [${version}] - YYYY-MM-DD\" for this version")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" text "${text}")
  file(WRITE "${output}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  file(READ "${SOURCE}/CMakeLists.txt" lists)
  if(NOT lists MATCHES "project\\(teskrova VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "${SOURCE}/CMakeLists.txt: no project(teskrova VERSION X.Y.Z)")
  endif()
  set(version ${CMAKE_MATCH_1})
  file(STRINGS "${SOURCE}/debian/control" maintainer REGEX "^Maintainer: " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Maintainer: " "" maintainer "${maintainer}")
  set(out "${SOURCE}/debian/changelog")
  if(CHECK)
    string(RANDOM LENGTH 8 tag)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/changelog.${tag}")
  endif()
  tesk_debian_changelog("${SOURCE}/CHANGELOG.md" ${version} libteskrova "${maintainer}" "${out}")
  if(CHECK)
    file(READ "${out}" made)
    file(REMOVE "${out}")
    file(READ "${SOURCE}/debian/changelog" have)
    if(NOT made STREQUAL have)
      message(FATAL_ERROR "debian/changelog does not follow CHANGELOG.md and the project's version ${version}: "
                          "cmake -DSOURCE=. -P cmake/debian/changelog.cmake writes it")
    endif()
  endif()
endif()
