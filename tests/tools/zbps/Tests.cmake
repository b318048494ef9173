# zbps as a process, beside the parsing of /proc/locks it relies on.
zb_add_gtest(ZbpsTest
    tools/zbps/ZbpsProcessTest.cpp
    tools/zbps/LockHoldersTest.cpp
    LIBRARIES ZbpsCore)
add_dependencies(ZbpsTest zbps)
target_compile_definitions(ZbpsTest PRIVATE ZB_ZBPS="$<TARGET_FILE:zbps>")
