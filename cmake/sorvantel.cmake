# The sanitised executables are large (every library with its debug information) and a full build links
# some eighty of them: lld links one in about half the time of the default linker, so clang builds use it
# when it is installed (scripts/install-deps.sh installs it).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(SORV_LLD ld.lld)
  if(SORV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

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
# of its files does, so ccache would rebuild a whole batch for one edited file. The files below compile on
# their own, so that a batch means what its files mean alone: each keeps a file-local name that another
# file of its folder or a header also declares (in one batch the two would clash or change which overload
# a call picks), defines a macro, or opens a namespace with a using-directive that would reach the files
# after it.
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
    platform/gfx/Gfx_textures.cpp
    platform/gfx/Image_file.cpp
    platform/gfx/Recording_render.cpp
    platform/system/Settings_store.cpp
    platform/system/System_info.cpp
    platform/window/X_display_watch.cpp
    program/src/agents/Agent_animation.cpp
    program/src/agents/Agent_contacts.cpp
    program/src/agents/Agent_movement_control.cpp
    program/src/agents/Agent_movement_step.cpp
    program/src/agents/Agent_queries.cpp
    program/src/agents/Agent_sounds.cpp
    program/src/agents/Agent_state_handlers.cpp
    program/src/agents/Agent_turning.cpp
    program/src/agents/Agent_update.cpp
    program/src/agents/Attack_direction.cpp
    program/src/agents/Carry_positions.cpp
    program/src/agents/Dying.cpp
    program/src/agents/Gait_actions.cpp
    program/src/agents/Mission_object_record.cpp
    program/src/agents/Riding.cpp
    program/src/agents/Skin_heads.cpp
    program/src/agents/Wield_actions.cpp
    program/src/app/Headless_battle.cpp
    program/src/app/Widget_gallery_pages.cpp
    program/src/app/Window_options.cpp
    program/src/campaign/Campaign_time.cpp
    program/src/campaign/Party_map_opcodes.cpp
    program/src/campaign/Party_tick.cpp
    program/src/combat/Ai_decision.cpp
    program/src/combat/Ai_engagement.cpp
    program/src/combat/Ai_orders.cpp
    program/src/combat/Ai_targets.cpp
    program/src/combat/Ai_think.cpp
    program/src/combat/Ai_weapons.cpp
    program/src/combat/Blows.cpp
    program/src/combat/Hit_sweep.cpp
    program/src/combat/Melee_swing.cpp
    program/src/combat/Missile_flight.cpp
    program/src/combat/Orders.cpp
    program/src/combat/Ranged_weapon.cpp
    program/src/combat/Receive_blows.cpp
    program/src/combat/Team_relations.cpp
    program/src/data/Campaign_start.cpp
    program/src/data/Conversation.cpp
    program/src/data/Game_parties.cpp
    program/src/data/Language_string_table.cpp
    program/src/data/Module_loader.cpp
    program/src/data/Module_record_files.cpp
    program/src/data/Module_script_files.cpp
    program/src/data/Party_experience.cpp
    program/src/data/Save_files.cpp
    program/src/data/String_tables.cpp
    program/src/editmode/Edit_mode_dialog.cpp
    program/src/editmode/Edit_objects.cpp
    program/src/missions/Agent_opcodes.cpp
    program/src/missions/Agent_property_opcodes.cpp
    program/src/missions/Battle_weather.cpp
    program/src/missions/Mission.cpp
    program/src/missions/Mission_input.cpp
    program/src/missions/Mission_object_entities.cpp
    program/src/missions/Mission_objects.cpp
    program/src/missions/Mission_spawn_opcodes.cpp
    program/src/missions/Multiplayer_mission_opcodes.cpp
    program/src/missions/Order_panel.cpp
    program/src/missions/Scene_world.cpp
    program/src/missions/Spawning.cpp
    program/src/multiplayer/Client_messages.cpp
    program/src/multiplayer/Creation_payloads.cpp
    program/src/multiplayer/Mission_messages.cpp
    program/src/multiplayer/Network_threads.cpp
    program/src/multiplayer/Packet_layer.cpp
    program/src/multiplayer/Player_changes.cpp
    program/src/multiplayer/Player_requests.cpp
    program/src/multiplayer/Player_spawn.cpp
    program/src/multiplayer/Replication.cpp
    program/src/multiplayer/Server_messages.cpp
    program/src/multiplayer/Server_setting_opcodes.cpp
    program/src/screens/Graphics_options_window.cpp
    program/src/screens/Group_window.cpp
    program/src/screens/Initial_window.cpp
    program/src/screens/Loading_window.cpp
    program/src/screens/Map_window.cpp
    program/src/screens/Map_window_view.cpp
    program/src/screens/Menu_window.cpp
    program/src/screens/Multiplayer_client_window.cpp
    program/src/screens/Notes_window.cpp
    program/src/screens/Options_window.cpp
    program/src/screens/Party_window.cpp
    program/src/screens/Pending_actions.cpp
    program/src/screens/Profile_window.cpp
    program/src/screens/Question_windows.cpp
    program/src/screens/Starting_window.cpp
    program/src/screens/Stats_window.cpp
    program/src/screens/Tactical_window.cpp
    program/src/script/Block_runner.cpp
    program/src/script/Campaign_query_opcodes.cpp
    program/src/script/Input_opcodes.cpp
    program/src/script/Item_kind_query_opcodes.cpp
    program/src/script/Membership_quest_opcodes.cpp
    program/src/script/Note_wait_opcodes.cpp
    program/src/script/Party_opcodes.cpp
    program/src/script/Party_test_opcodes.cpp
    program/src/script/Position_register_opcodes.cpp
    program/src/script/Screen_opcodes.cpp
    program/src/script/Script_meshes.cpp
    program/src/script/Troop_inventory_opcodes.cpp
    program/src/shell/Achievement_manager.cpp
    program/src/driver/Device_settings_dialog.cpp
    program/src/driver/Main_loop.cpp
    program/src/driver/Program_entry.cpp
    program/src/shell/Render_command_queue.cpp
    program/src/shell/Sound_manager.cpp
    qor/core/App_globals.cpp
    qor/core/Safe_format.cpp
    qor/core/qorIO_Stream.cpp
    qor/render/Context_setup.cpp
    qor/render/Device_objects.cpp
    qor/render/Mesh_drawing.cpp
    qor/render/Post_effects.cpp
    qor/render/qorCamera.cpp
    qor/render/qorGraphics_manager.cpp
    qor/render/qorMesh.cpp
    qor/render/qorRender_device.cpp
    qor/render/qorTexture.cpp
    qor/scene/Body_contact.cpp
    qor/scene/Solver_rows.cpp
    qor/scene/Terrain_generator_river.cpp
    qor/scene/Terrain_ground.cpp
    qor/scene/Terrain_lighting.cpp
    qor/scene/qorBody_part.cpp
    qor/scene/qorCharacter_proxy.cpp
    qor/scene/qorParticle_system.cpp
    qor/scene/qorPhysics_manager.cpp
    qor/scene/qorRagdoll.cpp
    qor/scene/qorScene.cpp
    qor/scene/qorScene_queries.cpp
    qor/scene/qorScene_render.cpp
    qor/scene/qorSkeleton.cpp
    qor/ui/qorScrollable_widget.cpp
    qor/ui/qorUI_manager_render.cpp
    qor/ui/qorWidget_frames.cpp
    tests/platform/dialogs/Dialog_imgui_test.cpp
    tests/platform/dialogs/Dialog_layer_test.cpp
    tests/platform/dialogs/Imgui_backend_test.cpp
    tests/platform/dialogs/Scripted_dialog_test.cpp
    tests/platform/gfx/Effect_file_test.cpp
    tests/platform/gfx/Gl_render_test.cpp
    tests/platform/net/Net_platform_test.cpp
    tests/platform/sound/Sound_system_test.cpp
    tests/platform/window/X_display_watch_test.cpp
    tests/program/src/agents/Agent_animation_test.cpp
    tests/program/src/agents/Carry_positions_test.cpp
    tests/program/src/agents/Character_model_builder_test.cpp
    tests/program/src/agents/Character_picture_test.cpp
    tests/program/src/agents/Id_pool_test.cpp
    tests/program/src/agents/Riding_test.cpp
    tests/program/src/agents/Skin_heads_test.cpp
    tests/program/src/agents/Tableau_picture_test.cpp
    tests/program/src/app/Battle_hud_pictures_test.cpp
    tests/program/src/app/Battle_input_run_test.cpp
    tests/program/src/app/Battle_weather_pictures_test.cpp
    tests/program/src/app/Bundled_screens_test.cpp
    tests/program/src/app/Campaign_map_pictures_test.cpp
    tests/program/src/app/Edit_mode_sdl_run_test.cpp
    tests/program/src/app/Face_gen_pictures_test.cpp
    tests/program/src/app/Main_menu_pictures_test.cpp
    tests/program/src/app/Menu_pictures_test.cpp
    tests/program/src/app/Network_fight_test.cpp
    tests/program/src/app/Network_hostile_peer_test.cpp
    tests/program/src/app/Network_screens_sdl_run_test.cpp
    tests/program/src/app/Notes_pictures_test.cpp
    tests/program/src/app/Options_pictures_test.cpp
    tests/program/src/app/Presentation_pictures_test.cpp
    tests/program/src/app/Scene_download_run_test.cpp
    tests/program/src/app/Screens_sdl_run_test.cpp
    tests/program/src/app/Tableau_character_pictures_test.cpp
    tests/program/src/app/Town_talk_sdl_run_test.cpp
    tests/program/src/app/Widget_pictures_test.cpp
    tests/program/src/campaign/Campaign_routines_test.cpp
    tests/program/src/campaign/Campaign_time_test.cpp
    tests/program/src/campaign/Map_paths_test.cpp
    tests/program/src/combat/Missiles_test.cpp
    tests/program/src/combat/Orders_test.cpp
    tests/program/src/data/Party_test.cpp
    tests/program/src/data/Translation_templates_test.cpp
    tests/program/src/data/Troop_test.cpp
    tests/program/src/editmode/Edit_ai_mesh_test.cpp
    tests/program/src/editmode/Edit_ground_weather_test.cpp
    tests/program/src/editmode/Edit_mode_dialog_test.cpp
    tests/program/src/editmode/Edit_mode_test.cpp
    tests/program/src/missions/Agent_creation_test.cpp
    tests/program/src/missions/Battle_screen_test.cpp
    tests/program/src/missions/Item_drops_test.cpp
    tests/program/src/missions/Mission_battle_test.cpp
    tests/program/src/missions/Mission_frame_test.cpp
    tests/program/src/missions/Mission_input_test.cpp
    tests/program/src/missions/Mission_objects_test.cpp
    tests/program/src/missions/Mission_script_rows_test.cpp
    tests/program/src/missions/Mission_spawn_opcodes_test.cpp
    tests/program/src/missions/Multiplayer_mission_opcodes_test.cpp
    tests/program/src/missions/Prop_instance_opcodes_test.cpp
    tests/program/src/missions/Scene_save_test.cpp
    tests/program/src/missions/Spawning_test.cpp
    tests/program/src/multiplayer/Mission_messages_test.cpp
    tests/program/src/multiplayer/Multiplayer_opcodes_test.cpp
    tests/program/src/multiplayer/Network_threads_test.cpp
    tests/program/src/multiplayer/Packet_layer_test.cpp
    tests/program/src/multiplayer/Player_spawn_test.cpp
    tests/program/src/multiplayer/Server_messages_test.cpp
    tests/program/src/multiplayer/Transport_messages_test.cpp
    tests/program/src/screens/Options_windows_test.cpp
    tests/program/src/screens/Window_stack_test.cpp
    tests/program/src/script/Block_runner_test.cpp
    tests/program/src/script/Campaign_opcodes_test.cpp
    tests/program/src/script/Executor_test.cpp
    tests/program/src/script/Inline_form_test.cpp
    tests/program/src/script/Item_display_mesh_test.cpp
    tests/program/src/script/Query_family_opcodes_test.cpp
    tests/program/src/script/Script_debugger_test.cpp
    tests/program/src/script/Validators_test.cpp
    tests/program/src/driver/Language_question_test.cpp
    tests/program/src/driver/Main_loop_test.cpp
    tests/program/src/shell/Module_list_test.cpp
    tests/program/src/shell/Module_switch_test.cpp
    tests/program/src/shell/Music_test.cpp
    tests/program/src/shell/Render_command_queue_test.cpp
    tests/program/src/driver/Start_up_test.cpp
    tests/program/src/driver/System_report_test.cpp
    tests/qor/core/qorIO_Stream_test.cpp
    tests/qor/render/Device_objects_test.cpp
    tests/qor/render/Gl_draw_test.cpp
    tests/qor/render/Gl_frame_test.cpp
    tests/qor/render/Gl_offscreen_test.cpp
    tests/qor/render/Gl_text_test.cpp
    tests/qor/render/Gl_textures_test.cpp
    tests/qor/render/Mesh_test.cpp
    tests/qor/render/Render_device_test.cpp
    tests/qor/render/Render_target_pool_test.cpp
    tests/qor/render/Shadow_map_test.cpp
    tests/qor/render/Shared_buffers_test.cpp
    tests/qor/scene/AI_mesh_test.cpp
    tests/qor/scene/Body_part_test.cpp
    tests/qor/scene/Entity_parts_test.cpp
    tests/qor/scene/Entity_test.cpp
    tests/qor/scene/Gl_scene_pictures_test.cpp
    tests/qor/scene/Ground_shadow_test.cpp
    tests/qor/scene/Manifold_test.cpp
    tests/qor/scene/Resource_pack_test.cpp
    tests/qor/scene/Scene_grid_test.cpp
    tests/qor/scene/Scene_queries_test.cpp
    tests/qor/scene/Scene_test.cpp
    tests/qor/scene/Skeleton_test.cpp
    tests/qor/scene/Terrain_layers_test.cpp
    tests/qor/scene/Terrain_pictures_test.cpp
    tests/qor/ui/Gl_ui_picture_test.cpp
    tests/qor/ui/Widget_base_test.cpp
    tests/textlib/dictionary_test.cpp
    textlib/vokrText.cpp)

# sorv_unity(<target>): batches the target's files when the unity build is in use. The files listed above
# and the files a folder borrows from another one (test support, the program's wiring) compile on their
# own: the check for shared names covers one folder at a time. The sources are read once the calling
# folder is done, so those added after the target are counted; source properties are kept per folder.
function(sorv_unity target)
  if(sorv_use_unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SORV_UNITY_BATCH_SIZE})
    # gcc takes a file that another includes for a header, and warns when a type of it with external
    # linkage holds one from an unnamed namespace, since each includer would get its own. A batched
    # file is included once, by its batch alone, so the batches do without the warning; the files that
    # compile alone keep it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set_target_properties(${target} PROPERTIES UNITY_BUILD_CODE_BEFORE_INCLUDE
                                                 "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"")
    endif()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL sorv_unity_leave_out [[${target}]])")
  endif()
endfunction()

function(sorv_unity_leave_out target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(GET path PARENT_PATH folder)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(NOT folder STREQUAL CMAKE_CURRENT_SOURCE_DIR OR relative IN_LIST sorv_unity_alone)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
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
  sorv_unity(${target})
endfunction()

# sorv_sanitizer_defaults(<target>): the sanitizer options every program of ours starts with
# (cmake/sanitizer_defaults.cpp); a build without them never reads the function.
function(sorv_sanitizer_defaults target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# sorv_test(<target> LIBS <targets>... [PLAIN_MAIN] [TEST_ARGS <arguments>...])
# One GoogleTest executable made of every .cpp in the calling folder. Unless PLAIN_MAIN is given it
# links the engine's test main (fatal errors throw, user folders live in a temporary home). TEST_ARGS
# go to the executable when the suite runs it.
function(sorv_test target)
  cmake_parse_arguments(ARG "PLAIN_MAIN" "" "LIBS;TEST_ARGS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources})
  sorv_sanitizer_defaults(${target})
  if(ARG_PLAIN_MAIN)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  else()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} sorv_test_support GTest::gtest GTest::gmock)
  endif()
  target_compile_definitions(${target} PRIVATE SORV_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  sorv_precompile(${target} <gtest/gtest.h> <gmock/gmock.h>)
  sorv_unity(${target})
  add_test(NAME ${target} COMMAND ${target} ${ARG_TEST_ARGS})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# sorv_bench(<target> LIBS <targets>...): one Google Benchmark program from the named sources, with the
# benchmarks' main (bench/support/bench_main.cpp), which makes the program context around the run.
function(sorv_bench target)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/bench/support/bench_main.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} qor_core benchmark::benchmark)
endfunction()
