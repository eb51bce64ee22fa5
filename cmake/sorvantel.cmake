# sorv_library(<target> [DEPS <targets>...] [PUBLIC_LIBS <libs>...])
# A static library made of every .cpp in the calling folder; headers are included from the
# repository root ("qor/core/qorString.h").
function(sorv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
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
  add_test(NAME ${target} COMMAND ${target} ${ARG_TEST_ARGS})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# sorv_bench(<target> LIBS <targets>...): one Google Benchmark program from the named sources.
function(sorv_bench target)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()
