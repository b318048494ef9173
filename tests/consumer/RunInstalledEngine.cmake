# Installs the built project into a fresh prefix (the validator and the manual pages among
# what it lays out), builds an engine with the installed quorvel_add_engine, and runs the
# installed quorvel-engine-check on the bundle it made; then builds the reference engine from
# the source that the launcher's package ships for engine authors, as its guide says, and checks
# it the same way.
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)

set(prefix ${WORK_DIR}/prefix)
set(build_dir ${WORK_DIR}/engine-build)
file(REMOVE_RECURSE ${WORK_DIR})
run_step(${CMAKE_COMMAND} --install ${ZB_BUILD_DIR} --prefix ${prefix})
foreach(installed IN ITEMS bin/quorvel-engine-check share/man/man1/quorvel.1
                           share/man/man1/quorvel-engine-check.1
                           share/doc/quorvel/engine-authors.md share/quorvel/Sample.qvproj)
    if(NOT EXISTS ${prefix}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
run_step(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/engine -B ${build_dir}
         -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
         -DCMAKE_PREFIX_PATH=${prefix} -DENGINE_SOURCE=${ENGINE_SOURCE}
         -DENGINE_EXAMPLES_DIR=${prefix}/share/doc/quorvel/examples)
run_step(${CMAKE_COMMAND} --build ${build_dir} --parallel 8)

set(bundle ${build_dir}/bundles/Host.bundle)
file(READ ${bundle}/Contents/Info.plist info_plist)
if(NOT info_plist MATCHES "<string>com.example.AuthorsEngine</string>" OR
   NOT info_plist MATCHES "<string>3.2</string>")
    message(FATAL_ERROR "the engine's Info.plist lacks its identifier or version:\n${info_plist}")
endif()
execute_process(COMMAND ${prefix}/bin/quorvel-engine-check --wait 20 ${bundle}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "quorvel-engine-check failed (${result}):\n${out}\n${err}")
endif()

# The shipped example, copied out of the documentation folder as an engine author would.
set(example ${WORK_DIR}/my-engine)
file(COPY ${prefix}/share/doc/quorvel/examples/ DESTINATION ${example})
run_step(${CMAKE_COMMAND} -S ${example} -B ${example}/build -DCMAKE_BUILD_TYPE=Debug
         "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix})
run_step(${CMAKE_COMMAND} --build ${example}/build --parallel 8)
execute_process(COMMAND ${prefix}/bin/quorvel-engine-check --strict --wait 20
                        ${example}/build/Host.bundle
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the shipped reference engine does not pass (${result}):\n${out}\n${err}")
endif()
