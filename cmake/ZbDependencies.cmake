# Links the project's libraries to the third-party libraries that cmake/ZbCommonDependencies.cmake
# finds (the list shared with the installed CMake package and zbcommon.pc).
include(${CMAKE_CURRENT_LIST_DIR}/ZbCommonDependencies.cmake)

function(zb_link_dependencies target)
    target_link_libraries(${target} PRIVATE ${ZB_DEPENDENCY_TARGETS})
endfunction()
