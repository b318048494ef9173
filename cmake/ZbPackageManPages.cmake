# Run by CPack on its staging tree before it makes the packages (CPACK_PRE_BUILD_SCRIPTS):
# Debian installs manual pages compressed with gzip -9n, while `cmake --install` lays them out as
# the tools' folders keep them. A link to a page becomes a link to the compressed page.
file(GLOB_RECURSE zb_staged_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS zb_staged_files)
    if(NOT file MATCHES "/share/man/[^/]+/[^/]+$" OR file MATCHES "\\.gz$")
        continue()
    endif()
    if(IS_SYMLINK "${file}")
        file(READ_SYMLINK "${file}" target)
        file(REMOVE "${file}")
        file(CREATE_LINK "${target}.gz" "${file}.gz" SYMBOLIC)
    else()
        execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "gzip of ${file} failed")
        endif()
    endif()
endforeach()
