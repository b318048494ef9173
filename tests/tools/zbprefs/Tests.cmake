# zbprefs as a process (included from tests/CMakeLists.txt when the tool is built).
find_package(nlohmann_json 3 CONFIG REQUIRED)
zb_add_gtest(ZbprefsTest
    tools/zbprefs/ZbprefsTest.cpp
    tools/zbprefs/PreferenceNamesTest.cpp
    tools/zbprefs/ZbprefsWatchTest.cpp
    LIBRARIES nlohmann_json::nlohmann_json)
add_dependencies(ZbprefsTest zbprefs)
target_compile_definitions(ZbprefsTest PRIVATE ZBPREFS_PATH="$<TARGET_FILE:zbprefs>"
    ZBPREFS_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tools/zbprefs"
    ZBPREFS_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tools/zbprefs")

add_test(NAME Zbprefs.InstallLayout
    COMMAND ${CMAKE_COMMAND} -DZB_BUILD_DIR=${PROJECT_BINARY_DIR}
        -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/zbprefs-install
        -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/zbprefs/CheckInstall.cmake)
