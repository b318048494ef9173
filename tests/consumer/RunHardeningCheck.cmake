# tools/check-hardening.sh reads each hardening feature back from a file, and misses none: a
# small program and a shared object built with Debian's hardening flags pass, the same built
# without them fail with every feature they lack named. In a build made with those flags
# (ZB_DEBIAN_HARDENING), the launcher's installed programs and shared objects pass too.
#   CHECKER  tools/check-hardening.sh;  CXX  the compiler;  WORK_DIR  a scratch folder
#   INSTALL_FROM  a built tree whose "launcher" component is checked, or empty
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/hardened ${WORK_DIR}/bare)
set(source ${WORK_DIR}/program.cpp)
# An array on the stack and a copy into it of a length that only the run knows, which
# _FORTIFY_SOURCE checks against the array's size (the program is built, never run).
file(WRITE ${source} [=[
#include <cstdio>
#include <cstring>
extern "C" int Greet(int argc, char** argv) {
    char buffer[32] = {};
    std::memcpy(buffer, argv[argc - 1], std::strlen(argv[argc - 1]));
    return std::puts(buffer);
}
int main(int argc, char** argv) { return Greet(argc, argv) < 0; }
]=])
set(hardened -O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wl,-z,relro -Wl,-z,now)
set(bare -O0 -U_FORTIFY_SOURCE -fno-stack-protector -Wl,-z,norelro -Wl,-z,lazy)
run_step(${CXX} ${hardened} -fPIE -pie ${source} -o ${WORK_DIR}/hardened/program)
run_step(${CXX} ${hardened} -fPIC -shared ${source} -o ${WORK_DIR}/hardened/library.so)
run_step(${CXX} ${bare} -fno-PIE -no-pie ${source} -o ${WORK_DIR}/bare/program)
run_step(${CXX} ${bare} -fPIC -shared ${source} -o ${WORK_DIR}/bare/library.so)
file(WRITE ${WORK_DIR}/hardened/script.sh "#!/bin/sh\n") # not ELF: passed over

execute_process(COMMAND bash ${CHECKER} ${WORK_DIR}/hardened RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "hardened files do not pass (${result}):\n${out}${err}")
endif()
execute_process(COMMAND bash ${CHECKER} ${WORK_DIR}/bare RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
# (Each line holds "; ", so the lines are not made a CMake list.)
set(lacks "no RELRO (no GNU_RELRO segment); no immediate binding (no BIND_NOW); no stack protector (no __stack_chk_fail); no fortified functions (no __*_chk)")
foreach(file IN ITEMS program library.so)
    set(line "${WORK_DIR}/bare/${file}: ${lacks}")
    if(file STREQUAL "program")
        set(line "${WORK_DIR}/bare/${file}: no PIE (a program of type EXEC); ${lacks}")
    endif()
    string(FIND "${out}" "${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check does not say:\n${line}\nit says (${result}):\n${out}${err}")
    endif()
endforeach()
if(NOT result EQUAL 1)
    message(FATAL_ERROR "unhardened files give status ${result}, not 1")
endif()

if(INSTALL_FROM)
    run_step(${CMAKE_COMMAND} --install ${INSTALL_FROM} --prefix ${WORK_DIR}/prefix
             --component launcher)
    execute_process(COMMAND bash ${CHECKER} ${WORK_DIR}/prefix RESULT_VARIABLE result
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "installed binaries lack hardening (${result}):\n${out}${err}")
    endif()
endif()
