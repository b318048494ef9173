# Installs the "launcher" component of the build into a fresh prefix and checks that zbprefs,
# its man page and its completions land where a shell, man, bash-completion, zsh and fish look.
#   cmake -DZB_BUILD_DIR=... -DWORK_DIR=... -P CheckInstall.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${ZB_BUILD_DIR} --component launcher --prefix ${WORK_DIR}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/zbprefs share/man/man1/zbprefs.1 share/bash-completion/completions/zbprefs
                  share/zsh/vendor-completions/_zbprefs
                  share/fish/vendor_completions.d/zbprefs.fish)
    if(NOT EXISTS ${WORK_DIR}/${installed})
        message(FATAL_ERROR "not installed: <prefix>/${installed}")
    endif()
endforeach()
execute_process(COMMAND ${WORK_DIR}/bin/zbprefs --version RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed zbprefs does not run: ${result}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
