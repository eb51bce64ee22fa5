# sorv_program_folder(<target>): makes the folder of an executable a program folder by linking the
# bundled content beside it on every build, so the program runs in the build tree with its
# folder as working folder. The resource packs the build writes (SORV_GENERATED_CONTENT_DIR, set by
# tools/) join the committed ones in its CommonRes/. Include this file from the top-level
# CMakeLists.txt; call the function after tools/ is added.
set(SORV_CONTENT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(sorv_program_folder target)
  set(generated "")
  if(SORV_GENERATED_CONTENT_DIR)
    set(generated ${SORV_GENERATED_CONTENT_DIR})
  endif()
  if(TARGET bundled_packs)
    add_dependencies(${target} bundled_packs)
  endif()
  # A target of its own that runs on every build (not only when the program relinks), so packs
  # added or rewritten by the generator always reach the folder.
  add_custom_target(${target}_program_folder ALL
    COMMAND ${CMAKE_COMMAND} -DCONTENT=${SORV_CONTENT_DIR} -DGENERATED=${generated}
            -DDESTINATION=$<TARGET_FILE_DIR:${target}> -P ${SORV_CONTENT_DIR}/link_program_folder.cmake
    VERBATIM)
  add_dependencies(${target}_program_folder ${target})
  if(TARGET bundled_packs)
    add_dependencies(${target}_program_folder bundled_packs)
  endif()
endfunction()
