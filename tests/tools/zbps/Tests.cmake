# zbps as a process, beside the look into /dev/shm and the parsing of /proc/locks it relies on.
# Listing the known names probes the launcher's marker "Quorvel".
zb_add_gtest(ZbpsTest
    tools/zbps/ZbpsProcessTest.cpp
    tools/zbps/SharedMemoryFolderTest.cpp
    tools/zbps/LockHoldersTest.cpp
    LIBRARIES ZbpsCore
    RESOURCE_LOCK Quorvel)
add_dependencies(ZbpsTest zbps)
target_compile_definitions(ZbpsTest PRIVATE ZB_ZBPS="$<TARGET_FILE:zbps>")

# The install layout of the launcher component, as packages and users rely on it.
add_test(NAME Zbps.InstallLayout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/zbps-install
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/zbps/CheckInstall.cmake)
