# cmake -DCONTENT=<data folder> [-DGENERATED=<generated content folder>] -DDESTINATION=<program folder>
#       -P link_program_folder.cmake
# Links each folder of the bundled content into the program folder, replacing older links. CommonRes/
# is a real folder there holding a link to each pack of the content's CommonRes/ and of the generated
# CommonRes/, so the packs the build writes sit beside the committed ones.
foreach(entry Modules Data languages)
  set(link ${DESTINATION}/${entry})
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
  if(NOT EXISTS ${link})
    file(CREATE_LINK ${CONTENT}/${entry} ${link} SYMBOLIC)
  endif()
endforeach()

set(packs ${DESTINATION}/CommonRes)
# Earlier builds linked the whole folder.
if(IS_SYMLINK ${packs})
  file(REMOVE ${packs})
endif()
file(MAKE_DIRECTORY ${packs})
# Links left from packs that are gone go; files someone put there themselves stay.
file(GLOB old_links LIST_DIRECTORIES true ${packs}/*)
foreach(old IN LISTS old_links)
  if(IS_SYMLINK ${old})
    file(REMOVE ${old})
  endif()
endforeach()
set(sources ${CONTENT}/CommonRes)
if(GENERATED)
  list(APPEND sources ${GENERATED}/CommonRes)
endif()
foreach(source IN LISTS sources)
  file(GLOB files ${source}/*)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    if(name STREQUAL ".gitkeep" OR IS_DIRECTORY ${file})
      continue()
    endif()
    if(NOT EXISTS ${packs}/${name})
      file(CREATE_LINK ${file} ${packs}/${name} SYMBOLIC)
    endif()
  endforeach()
endforeach()
