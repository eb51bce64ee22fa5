# cmake -DCONTENT=<data folder> -DDESTINATION=<program folder> -P link_program_folder.cmake
# Links each folder of the bundled content into the program folder, replacing older links.
foreach(entry Modules Data languages CommonRes)
  set(link ${DESTINATION}/${entry})
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
  if(NOT EXISTS ${link})
    file(CREATE_LINK ${CONTENT}/${entry} ${link} SYMBOLIC)
  endif()
endforeach()
