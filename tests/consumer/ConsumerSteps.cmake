# Shared steps of the packaging tests (included by the Run*.cmake scripts).
function(run_step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "step failed (${result}): ${command}\n${out}\n${err}")
    endif()
endfunction()

# Configures, builds and runs the consumer project, which must print "consumer ok".
function(build_and_run_consumer source_dir build_dir)
    file(REMOVE_RECURSE ${build_dir})
    run_step(${CMAKE_COMMAND} -S ${source_dir} -B ${build_dir} -DCMAKE_BUILD_TYPE=Debug
             "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" ${ARGN})
    run_step(${CMAKE_COMMAND} --build ${build_dir} --parallel 8)
    execute_process(COMMAND ${build_dir}/consumer RESULT_VARIABLE result OUTPUT_VARIABLE out)
    if(NOT result EQUAL 0 OR NOT out MATCHES "consumer ok")
        message(FATAL_ERROR "consumer program failed (${result}): ${out}")
    endif()
endfunction()
