# cmake -DHOME_FOLDER=<folder> -DMODE=clear|check -P HomeFolder.cmake
# clear: the tests' home folder is made anew and empty; check: fails, naming what is there,
# when a test left anything in it.
if(MODE STREQUAL "clear")
    file(REMOVE_RECURSE "${HOME_FOLDER}")
    file(MAKE_DIRECTORY "${HOME_FOLDER}")
elseif(MODE STREQUAL "check")
    file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${HOME_FOLDER}" "${HOME_FOLDER}/*")
    file(GLOB_RECURSE hidden LIST_DIRECTORIES true RELATIVE "${HOME_FOLDER}" "${HOME_FOLDER}/.*")
    list(APPEND left ${hidden})
    if(left)
        list(REMOVE_DUPLICATES left)
        list(SORT left)
        list(JOIN left "\n  " shown)
        message(FATAL_ERROR "Tests wrote into the user's home folder ${HOME_FOLDER}:\n  ${shown}")
    endif()
else()
    message(FATAL_ERROR "MODE must be clear or check")
endif()
