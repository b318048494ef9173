# Compile options for the project's own targets. They are PRIVATE so that programs linking
# Zb::Common keep their own warning and sanitizer choices.

if(ZB_SANITIZE)
    # Whole-build sanitizers: every target, the engine bundles included, so that a report in
    # any of them halts the run.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(ZB_TSAN)
    if(ZB_SANITIZE)
        message(FATAL_ERROR "ZB_TSAN and ZB_SANITIZE cannot be combined: use two build folders")
    endif()
    # Whole-build, as above: a race between the launcher and an engine bundle counts too.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

function(zb_set_compile_options target)
    # -Wshadow: no parameter or local hides a member or an outer name (new data members take a
    # trailing underscore, so a parameter can keep the plain name). -Wconversion: a narrowing is
    # written as a cast; clang's also covers sign changes and 64-to-32-bit shortening, g++'s does
    # not check signs in C++, so the clang build is the stricter of the two.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion)
    if(ZB_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Debian's hardening flags for every target of the build, as a Debian package's build gives them
# (dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all: _FORTIFY_SOURCE, the strong stack
# protector, format checks, full RELRO with immediate binding; g++ makes programs PIE already).
# tools/package.sh turns it on; fortify needs optimisation, which its Release build has.
option(ZB_DEBIAN_HARDENING "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)"
       OFF)
if(ZB_DEBIAN_HARDENING)
    if(ZB_SANITIZE OR ZB_TSAN)
        message(FATAL_ERROR "ZB_DEBIAN_HARDENING and the sanitizers cannot be combined: "
                            "_FORTIFY_SOURCE hides calls from their interceptors")
    endif()
    find_program(ZB_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach(kind IN ITEMS CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
        # From the source folder, whose path the flags map away in the debugging information.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${ZB_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
        endif()
        separate_arguments(zb_debian_${kind} UNIX_COMMAND "${flags}")
        # No debugging information: the packages carry none (CPack strips the programs, and the
        # static archive, which it does not strip, would keep it).
        list(FILTER zb_debian_${kind} EXCLUDE REGEX "^-g$")
    endforeach()
    foreach(flag IN LISTS zb_debian_CPPFLAGS zb_debian_CFLAGS)
        add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
    endforeach()
    foreach(flag IN LISTS zb_debian_CPPFLAGS zb_debian_CXXFLAGS)
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
    endforeach()
    add_link_options(${zb_debian_LDFLAGS})
endif()
