# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): the DEB generator of
# CMake 3.25 writes no Multi-Arch field, so each package named in CPACK_ZB_MULTIARCH_SAME gets
# "Multi-Arch: same" here, written into its control file after "Architecture:", and is packed
# again as it was (its files and their modes untouched, owned by root).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(file_name "${package}" NAME)
    string(REGEX REPLACE "_.*" "" name "${file_name}")
    # (list(FIND): CPack runs this file without a policy level that knows IN_LIST.)
    list(FIND CPACK_ZB_MULTIARCH_SAME "${name}" found)
    if(found EQUAL -1)
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed")
    endif()
    file(READ "${tree}/DEBIAN/control" control)
    # (A line feed in front, so that the first field is found as the others are.)
    set(control "\n${control}")
    if(NOT control MATCHES "\nMulti-Arch:")
        string(REGEX REPLACE "(\nArchitecture: [^\n]*\n)" "\\1Multi-Arch: same\n" control
                             "${control}")
        string(SUBSTRING "${control}" 1 -1 control)
        file(WRITE "${tree}/DEBIAN/control" "${control}")
    endif()
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                    RESULT_VARIABLE result OUTPUT_QUIET)
    file(REMOVE_RECURSE "${tree}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --build of ${package} failed")
    endif()
endforeach()
