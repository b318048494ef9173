# Installs the library's development files into a fresh prefix, then builds a C++23 consumer
# against them with find_package(ZbCommon CONFIG REQUIRED) and again with nothing but the flags
# of a plain `pkg-config --cflags --libs zbcommon`.
#   ZB_BUILD_DIR               a built tree whose "dev" component is installed, or
#   ZB_SOURCE_DIR + ZB_SHARED  the library alone, built shared here first
#   README, ZBPREFS            when given: the README's quick-start program, built with its own
#                              command line against the same files, reads the preference that
#                              `zbprefs set` (ZBPREFS) stores, as the README says
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
if(ZB_SHARED)
    set(ZB_BUILD_DIR ${WORK_DIR}/library-build)
    run_step(${CMAKE_COMMAND} -S ${ZB_SOURCE_DIR} -B ${ZB_BUILD_DIR} -G ${ZB_GENERATOR}
             -DBUILD_SHARED_LIBS=ON -DZB_SANITIZE=${ZB_SANITIZE} -DBUILD_TESTING=OFF
             -DZB_BUILD_TESTS=OFF -DZB_BUILD_BENCHMARKS=OFF -DZB_BUILD_LAUNCHER=OFF
             -DZB_BUILD_TOOLS=OFF)
    run_step(${CMAKE_COMMAND} --build ${ZB_BUILD_DIR} --parallel 8)
endif()
# The development package's part alone must be enough for a consumer.
run_step(${CMAKE_COMMAND} --install ${ZB_BUILD_DIR} --prefix ${prefix} --component dev)

if(ZB_SHARED)
    file(GLOB libraries ${prefix}/*/libzbcommon.so*)
    list(GET libraries 0 library)
    execute_process(COMMAND objdump -p ${library} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT headers MATCHES "SONAME +libzbcommon\\.so\\.[0-9]+\n")
        message(FATAL_ERROR "no versioned SONAME in ${library}:\n${headers}")
    endif()
    # Only the marked interface is exported: no helper of the platform layer, of the codec's
    # paths, of the cross-process names or of the preference files.
    execute_process(COMMAND nm -D --defined-only -C ${library} OUTPUT_VARIABLE exported
                    RESULT_VARIABLE result)
    string(REGEX MATCHALL "[^\n]*(zb::|DCQV::internal|PreferenceFiles::)[^\n]*" internals
           "${exported}")
    if(NOT result EQUAL 0 OR internals OR NOT exported MATCHES " T CFRelease\n")
        message(FATAL_ERROR "${library} exports internals or lacks its interface:\n${internals}")
    endif()
endif()

build_and_run_consumer(${CONSUMER_SOURCE_DIR} ${WORK_DIR}/cmake-build
                       -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_STANDARD=23)

# pkg-config: compile the same source with nothing but the flags the .pc file gives. They must
# not set a language level: the consumer's C++23 (-std=c++2b, the spelling clang 14 knows too)
# comes first and would lose to one.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/*/zbcommon.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zbcommon
                OUTPUT_VARIABLE pc_flags RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config zbcommon failed")
endif()
if(pc_flags MATCHES "-std=")
    message(FATAL_ERROR "pkg-config zbcommon sets a language level: ${pc_flags}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
run_step(${CXX} -std=c++2b -DZB_CONSUMER_CXX23 ${extra_flags} ${CONSUMER_SOURCE_DIR}/main.cpp
         -o ${WORK_DIR}/pkgconfig-consumer ${pc_flags})
# A shared build's library is found through the loader path, as pkg-config gives no run path.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${pc_dir}/..
                        ${WORK_DIR}/pkgconfig-consumer
                RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out MATCHES "consumer ok")
    message(FATAL_ERROR "pkg-config consumer failed (${result}): ${out}")
endif()

if(README)
    file(READ ${README} readme)
    string(FIND "${readme}" "## Quick start from the packages" start)
    string(SUBSTRING "${readme}" ${start} -1 readme)
    string(FIND "${readme}" "```cpp\n" begin)
    if(start EQUAL -1 OR begin EQUAL -1)
        message(FATAL_ERROR "no C++ program in the README's quick start")
    endif()
    math(EXPR begin "${begin} + 7")
    string(SUBSTRING "${readme}" ${begin} -1 program)
    string(FIND "${program}" "\n```\n" end)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${program}" 0 ${end} program)
    file(WRITE ${WORK_DIR}/readme/colour.cpp "${program}")
    run_step(${CXX} -std=c++20 ${extra_flags} ${WORK_DIR}/readme/colour.cpp ${pc_flags}
             -o ${WORK_DIR}/readme/colour)
    # A home of its own: the user's and the machine's folders are the test's.
    set(places XDG_CONFIG_HOME=${WORK_DIR}/readme/config XDG_CONFIG_DIRS=${WORK_DIR}/readme/etc)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${places} ${WORK_DIR}/readme/colour
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 1 OR NOT err STREQUAL "Colour is not set\n")
        message(FATAL_ERROR "the README's program without the value (${result}): ${out}${err}")
    endif()
    if(ZBPREFS)
        run_step(${CMAKE_COMMAND} -E env ${places} ${ZBPREFS} set "My App/Settings" Colour blue)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env ${places} ${WORK_DIR}/readme/colour
                        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT result EQUAL 0 OR NOT out STREQUAL "Colour: blue\n")
            message(FATAL_ERROR "the README's program does not read the value (${result}): "
                                "${out}${err}")
        endif()
    endif()
endif()
