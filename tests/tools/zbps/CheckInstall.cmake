# Installs the launcher component into a fresh prefix and checks that zbps, its man page and
# its bash completion land where users and bash-completion look for them.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                        --component launcher
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file IN ITEMS bin/zbps share/man/man1/zbps.1 share/bash-completion/completions/zbps)
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
    endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/zbps" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^zbps [0-9]")
    message(FATAL_ERROR "the installed zbps does not run: ${result} ${version}")
endif()
# The completion offers the commands and options once bash has read it.
execute_process(
    COMMAND bash -c "source \"$0\"; COMP_WORDS=(zbps cl); COMP_CWORD=1; _zbps; echo \"\${COMPREPLY[*]}\"; COMP_WORDS=(zbps clean --dr); COMP_CWORD=2; _zbps; echo \"\${COMPREPLY[*]}\""
            "${PREFIX}/share/bash-completion/completions/zbps"
    RESULT_VARIABLE result OUTPUT_VARIABLE offered)
if(NOT result EQUAL 0 OR NOT offered STREQUAL "clean\n--dry-run\n")
    message(FATAL_ERROR "the installed completion offers: ${offered}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
