# sorv_program_folder(<target>): makes the folder of an executable a program folder by linking the
# bundled content beside it after every build, so the program runs in the build tree with its
# folder as working folder. Include this file from the top-level CMakeLists.txt.
set(SORV_CONTENT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(sorv_program_folder target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DCONTENT=${SORV_CONTENT_DIR} -DDESTINATION=$<TARGET_FILE_DIR:${target}>
            -P ${SORV_CONTENT_DIR}/link_program_folder.cmake
    VERBATIM)
endfunction()
