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
