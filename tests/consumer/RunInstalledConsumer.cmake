# Installs the built project into a fresh prefix, then builds a consumer against it with
# find_package(ZbCommon CONFIG REQUIRED) and again with the flags of `pkg-config zbcommon`.
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run_step(${CMAKE_COMMAND} --install ${ZB_BUILD_DIR} --prefix ${prefix})
build_and_run_consumer(${CONSUMER_SOURCE_DIR} ${WORK_DIR}/cmake-build -DCMAKE_PREFIX_PATH=${prefix})

# pkg-config: compile the same source with nothing but the flags the .pc file gives.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/*/zbcommon.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs --static zbcommon
                OUTPUT_VARIABLE pc_flags RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config zbcommon failed")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
run_step(${CXX} ${extra_flags} ${CONSUMER_SOURCE_DIR}/main.cpp -o ${WORK_DIR}/pkgconfig-consumer
         ${pc_flags})
# A shared build's library is found through the loader path, as pkg-config gives no run path.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${pc_dir}/..
                        ${WORK_DIR}/pkgconfig-consumer
                RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out MATCHES "consumer ok")
    message(FATAL_ERROR "pkg-config consumer failed (${result}): ${out}")
endif()
