# Precompiled headers: the standard headers nearly every file includes (and GoogleTest's in the tests)
# are parsed once per target instead of once per file, which takes about a third off a clean sanitised
# build. ccache does not reuse objects built on a precompiled header without settings of its own, so
# AUTO uses them only when no compiler launcher is set (CI's clean build); developers' ccache builds
# keep working unchanged.
set(SORV_PRECOMPILED_HEADERS AUTO CACHE STRING "ON, OFF or AUTO (ON unless a compiler launcher is set)")
set_property(CACHE SORV_PRECOMPILED_HEADERS PROPERTY STRINGS AUTO ON OFF)
if(SORV_PRECOMPILED_HEADERS STREQUAL "AUTO")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(sorv_use_pch OFF)
  else()
    set(sorv_use_pch ON)
  endif()
else()
  set(sorv_use_pch ${SORV_PRECOMPILED_HEADERS})
endif()
set(sorv_pch_headers <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <set> <string> <string_view>
    <thread> <unordered_map> <utility> <vector>)

# sorv_precompile(<target> [<header>...]): the standard headers above and the given ones, precompiled for
# the target's C++ files when precompiled headers are in use.
function(sorv_precompile target)
  if(sorv_use_pch)
    set(headers)
    foreach(header IN LISTS sorv_pch_headers ARGN)
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# sorv_library(<target> [DEPS <targets>...] [PUBLIC_LIBS <libs>...])
# A static library made of every .cpp in the calling folder; headers are included from the
# repository root ("qor/core/qorString.h").
function(sorv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  sorv_precompile(${target})
endfunction()

# sorv_test(<target> LIBS <targets>... [PLAIN_MAIN] [TEST_ARGS <arguments>...])
# One GoogleTest executable made of every .cpp in the calling folder. Unless PLAIN_MAIN is given it
# links the engine's test main (fatal errors throw, user folders live in a temporary home). TEST_ARGS
# go to the executable when the suite runs it.
function(sorv_test target)
  cmake_parse_arguments(ARG "PLAIN_MAIN" "" "LIBS;TEST_ARGS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources})
  if(ARG_PLAIN_MAIN)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  else()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} sorv_test_support GTest::gtest GTest::gmock)
  endif()
  target_compile_definitions(${target} PRIVATE SORV_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  sorv_precompile(${target} <gtest/gtest.h> <gmock/gmock.h>)
  add_test(NAME ${target} COMMAND ${target} ${ARG_TEST_ARGS})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# sorv_bench(<target> LIBS <targets>...): one Google Benchmark program from the named sources.
function(sorv_bench target)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()
