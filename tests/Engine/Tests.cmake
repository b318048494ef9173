# The titling engine (included from tests/CMakeLists.txt when the engines are built).
# Its project reading, compiled into the test from the engine's own source.
zb_add_gtest(TitlingProjectTest
    Engine/TitlingProjectTest.cpp
    ${PROJECT_SOURCE_DIR}/Engine/TitlingEngine/Project.cpp
    LIBRARIES PkgConfig::ZB_APPKIT_GLIB)
target_include_directories(TitlingProjectTest PRIVATE ${PROJECT_SOURCE_DIR}/Engine)
target_compile_definitions(TitlingProjectTest PRIVATE
    ZB_SAMPLE_PROJECT="${PROJECT_SOURCE_DIR}/Engine/Sample.qvproj")

# The engine under the build tree's launcher, as tools/run.sh runs it: its window on an X server
# of the test's own (Debian's xvfb), the run without a display, the watch folder. The X server's
# view of the windows comes from the engine validator's X11 code; Cairo reads the PNG files.
if(TARGET QuorvelX11Windows)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ZB_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
    zb_add_gtest(TitlingEngineTest
        Engine/TitlingEngineTest.cpp
        LIBRARIES QuorvelX11Windows PkgConfig::ZB_TEST_CAIRO
        RESOURCE_LOCK Quorvel)
    add_dependencies(TitlingEngineTest QuorvelLauncher QuorvelTitlingEngine)
    target_include_directories(TitlingEngineTest PRIVATE ${PROJECT_SOURCE_DIR}/Engine)
    target_compile_definitions(TitlingEngineTest PRIVATE
        ZB_LAUNCHER="$<TARGET_FILE:QuorvelLauncher>"
        ZB_SAMPLE_PROJECT="${PROJECT_SOURCE_DIR}/Engine/Sample.qvproj")
endif()
