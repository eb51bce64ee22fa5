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

# Unity build: CI's clean build compiles each target's C++ files in batches, one compiler run per batch,
# so the project headers every file includes are parsed once per batch instead of once per file. Like the
# precompiled headers, AUTO uses it only when no compiler launcher is set: a batch changes whenever one
# of its files does, so ccache would rebuild a whole batch for one edited file. The files below keep
# file-local helpers whose names another file of their target also defines; they compile on their own.
set(SORV_UNITY_BUILD AUTO CACHE STRING "ON, OFF or AUTO (ON unless a compiler launcher is set)")
set_property(CACHE SORV_UNITY_BUILD PROPERTY STRINGS AUTO ON OFF)
set(SORV_UNITY_BATCH_SIZE 16 CACHE STRING "C++ files per unity batch")
if(SORV_UNITY_BUILD STREQUAL "AUTO")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(sorv_use_unity OFF)
  else()
    set(sorv_use_unity ON)
  endif()
else()
  set(sorv_use_unity ${SORV_UNITY_BUILD})
endif()
set(sorv_unity_alone
    platform/gfx/Recording_render.cpp
    program/src/agents/Agent_animation.cpp
    program/src/agents/Agent_contacts.cpp
    program/src/agents/Agent_movement_control.cpp
    program/src/agents/Agent_movement_step.cpp
    program/src/agents/Agent_turning.cpp
    program/src/agents/Agent_update.cpp
    program/src/agents/Carry_positions.cpp
    program/src/agents/Mission_object_record.cpp
    program/src/combat/Ai_decision.cpp
    program/src/combat/Ai_engagement.cpp
    program/src/combat/Ai_orders.cpp
    program/src/combat/Ai_think.cpp
    program/src/combat/Ai_weapons.cpp
    program/src/combat/Blows.cpp
    program/src/combat/Melee_swing.cpp
    program/src/combat/Ranged_weapon.cpp
    program/src/combat/Receive_blows.cpp
    program/src/combat/Team_relations.cpp
    program/src/data/Module_script_files.cpp
    program/src/data/String_tables.cpp
    program/src/missions/Agent_opcodes.cpp
    program/src/missions/Agent_property_opcodes.cpp
    program/src/missions/Mission_objects.cpp
    program/src/missions/Mission_spawn_opcodes.cpp
    program/src/missions/Order_panel.cpp
    program/src/script/Membership_quest_opcodes.cpp
    program/src/script/Script_meshes.cpp
    qor/core/Safe_format.cpp
    qor/render/Mesh_drawing.cpp
    qor/scene/qorParticle_system.cpp
    qor/scene/qorRagdoll.cpp
    qor/scene/qorScene_queries.cpp
    qor/ui/qorWidget_frames.cpp)

# sorv_unity(<target> <source>...): batches the target's files when the unity build is in use, leaving
# out the files listed above. Call it from the folder that adds the target (source properties are kept
# per folder).
function(sorv_unity target)
  if(sorv_use_unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SORV_UNITY_BATCH_SIZE})
    foreach(source IN LISTS ARGN)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      if(relative IN_LIST sorv_unity_alone)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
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
  sorv_unity(${target} ${sources})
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
  sorv_unity(${target} ${sources})
  add_test(NAME ${target} COMMAND ${target} ${ARG_TEST_ARGS})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# sorv_bench(<target> LIBS <targets>...): one Google Benchmark program from the named sources.
function(sorv_bench target)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()
