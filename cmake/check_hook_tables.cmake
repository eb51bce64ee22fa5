# Fails the build when a struct or class of program/, qor/ or platform/ holds function pointers that the
# start-up wiring check (program/src/app/Service_wiring.cpp) does not list, when a listed table has gained
# or lost an entry, or when a listed name is no such struct any more.
#
#   cmake -DSOURCE_DIR=<repository> -DWIRING=<Service_wiring.cpp> -DSTAMP=<file> -P check_hook_tables.cmake
#
# A member is a line inside the struct (which starts at the line's beginning with "struct Name" or
# "class Name" and ends at "};") that declares "(*name)(" and is no comment. The wiring file lists each
# struct once: SORV_HOOK_TABLE(Name, entries) or SORV_HOOK_RECORD(Name, entries) when the program fills
# it, SORV_NOT_A_HOOK_TABLE(Name, "why") when it does not. Entries declared through a function-pointer type
# alias are not seen here; a table's size check in the wiring file counts them.

set(found_names)
foreach(root program qor platform)
  file(GLOB_RECURSE headers "${SOURCE_DIR}/${root}/*.h")
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" lines)
    set(current "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^(struct|class) ([A-Za-z_0-9]+)[^;]*$")
        set(current "${CMAKE_MATCH_2}")
      elseif(line MATCHES "^};")
        set(current "")
      elseif(NOT current STREQUAL "" AND line MATCHES "\\(\\*[A-Za-z_0-9]+\\) *\\("
             AND NOT line MATCHES "^[ \t]*//")
        if(NOT DEFINED count_${current})
          set(count_${current} 0)
          set(where_${current} "${header}")
          list(APPEND found_names ${current})
        endif()
        math(EXPR count_${current} "${count_${current}} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

file(READ "${WIRING}" wiring)
string(REGEX REPLACE "#define [^\n]*" "" wiring "${wiring}")
string(REGEX MATCHALL "SORV_HOOK_TABLE\\([A-Za-z_0-9]+, *[0-9]+\\)" tables "${wiring}")
string(REGEX MATCHALL "SORV_HOOK_RECORD\\([A-Za-z_0-9]+, *[0-9]+\\)" records "${wiring}")
string(REGEX MATCHALL "SORV_NOT_A_HOOK_TABLE\\([A-Za-z_0-9]+," others "${wiring}")

set(problems "")
set(listed_names)
# A table is all function pointers: the compiler checks its size, which also counts the entries declared
# through a type alias that this scan does not see. A record's entries are counted here.
foreach(entry IN LISTS tables records)
  string(REGEX MATCH "\\(([A-Za-z_0-9]+), *([0-9]+)\\)" ignored "${entry}")
  set(name "${CMAKE_MATCH_1}")
  set(entries "${CMAKE_MATCH_2}")
  list(APPEND listed_names ${name})
  list(FIND tables "${entry}" is_table)
  if(NOT DEFINED count_${name})
    string(APPEND problems "\n  ${name} is listed but holds no function pointers (or is gone)")
  elseif(is_table LESS 0 AND NOT count_${name} EQUAL entries)
    string(APPEND problems
           "\n  ${name} (${where_${name}}) has ${count_${name}} function-pointer entries, listed with ${entries}")
  endif()
endforeach()
foreach(entry IN LISTS others)
  string(REGEX MATCH "\\(([A-Za-z_0-9]+)," ignored "${entry}")
  set(name "${CMAKE_MATCH_1}")
  list(APPEND listed_names ${name})
  if(NOT DEFINED count_${name})
    string(APPEND problems "\n  ${name} is listed but holds no function pointers (or is gone)")
  endif()
endforeach()
foreach(name IN LISTS found_names)
  list(FIND listed_names ${name} at)
  if(at LESS 0)
    string(APPEND problems "\n  ${name} (${where_${name}}) holds function pointers and is not listed")
  endif()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "The start-up wiring check in ${WIRING} does not match the hook tables:${problems}")
endif()
file(WRITE "${STAMP}" "checked\n")
