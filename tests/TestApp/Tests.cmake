# Tests of the launcher (included from tests/CMakeLists.txt when the launcher is built).
zb_add_gtest(AppKitTest
    Platform/AppKit/ApplicationTest.cpp
    Platform/AppKit/MainBundleTest.cpp
    Platform/AppKit/ProcessTypeTest.cpp
    Platform/AppKit/RunLoopTest.cpp
    LIBRARIES ZbAppKit)
zb_add_gtest(TestHostTest
    TestApp/TestHostTest.cpp
    LIBRARIES QuorvelLauncherCore)
zb_add_gtest(EngineRunTest
    TestApp/EngineRunTest.cpp
    TestApp/FakeEngine.cpp
    LIBRARIES QuorvelLauncherCore)
# Its engine-location test gives one of two bundles the fixture's code.
add_dependencies(EngineRunTest ZbBundleFixture)
target_compile_definitions(EngineRunTest PRIVATE
    ZB_BUNDLE_FIXTURE_PATH="$<TARGET_FILE:ZbBundleFixture>")
zb_add_gtest(QuitDeadlineTest
    TestApp/QuitDeadlineTest.cpp
    TestApp/LauncherStartFaultsTest.cpp
    LIBRARIES QuorvelLauncherCore)
zb_add_gtest(LaunchOptionsTest
    TestApp/LaunchOptionsTest.cpp
    LIBRARIES QuorvelLauncherCore)

# Process level: copies of the launcher in application bundles of their own (the launcher
# finds the engine beside its real location), one beside the recording engine, one alone.
set(recording_layout "${CMAKE_CURRENT_BINARY_DIR}/RecordingLayout")
set(lonely_layout "${CMAKE_CURRENT_BINARY_DIR}/NoEngineLayout")
set(launcher_in_app "Korvane Quorvel.app/Contents/MacOS/Korvane Quorvel")
set(recording_host_bundle "${recording_layout}/Quorvel.bundle/Contents/MacOS/Host.bundle")

add_library(QuorvelRecordingEngine MODULE TestApp/RecordingEngine/RecordingEngine.cpp)
target_include_directories(QuorvelRecordingEngine PRIVATE ${ZB_ENGINE_SDK_DIR})
target_compile_options(QuorvelRecordingEngine PRIVATE -fvisibility=hidden)
target_link_libraries(QuorvelRecordingEngine PRIVATE PkgConfig::ZB_APPKIT_GLIB)
zb_set_compile_options(QuorvelRecordingEngine)
set_target_properties(QuorvelRecordingEngine PROPERTIES
    OUTPUT_NAME Host PREFIX "" SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${recording_host_bundle}/Contents/MacOS")
foreach(layout IN ITEMS "${recording_layout}" "${lonely_layout}")
    zb_write_bundle_info("${layout}/Korvane Quorvel.app" "${ZB_VENDOR_ID}.Quorvel" APPL
                         EXECUTABLE "Korvane Quorvel")
endforeach()
zb_write_bundle_info("${recording_host_bundle}" "${ZB_VENDOR_ID}.Quorvel.test" BNDL EXECUTABLE Host)
add_custom_command(
    OUTPUT "${recording_layout}/${launcher_in_app}" "${lonely_layout}/${launcher_in_app}"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:QuorvelLauncher> "${recording_layout}/${launcher_in_app}"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:QuorvelLauncher> "${lonely_layout}/${launcher_in_app}"
    DEPENDS QuorvelLauncher
    COMMENT "Laying out the launcher for the process-level tests")
add_custom_target(QuorvelTestLayouts ALL
    DEPENDS "${recording_layout}/${launcher_in_app}" "${lonely_layout}/${launcher_in_app}"
            QuorvelRecordingEngine)

# Engines with one fault each, for the launcher's process tests and diagnostics.
include(TestApp/EngineFixtures.cmake)

zb_add_gtest(LauncherProcessTest
    TestApp/LauncherProcessTest.cpp
    RESOURCE_LOCK Quorvel)
add_dependencies(LauncherProcessTest QuorvelTestLayouts QuorvelTestEngines)
target_compile_definitions(LauncherProcessTest PRIVATE
    ZB_RECORDING_LAUNCHER="${recording_layout}/${launcher_in_app}"
    ZB_LAUNCHER_WITHOUT_ENGINE="${lonely_layout}/${launcher_in_app}"
    ZB_TEST_ENGINES_DIR="${ZB_TEST_ENGINES_DIR}")

# The launcher's diagnostics.
zb_add_gtest(LauncherDiagnosticsTest
    TestApp/LauncherDiagnosticsTest.cpp
    RESOURCE_LOCK Quorvel)
add_dependencies(LauncherDiagnosticsTest QuorvelTestLayouts QuorvelTestEngines QuorvelTitlingEngine)
target_compile_definitions(LauncherDiagnosticsTest PRIVATE
    ZB_TITLING_ENGINE_BUNDLE="$<TARGET_PROPERTY:QuorvelTitlingEngine,QUORVEL_ENGINE_BUNDLE>"
    ZB_RECORDING_LAUNCHER="${recording_layout}/${launcher_in_app}"
    ZB_LAUNCHER_WITHOUT_ENGINE="${lonely_layout}/${launcher_in_app}"
    ZB_TEST_ENGINES_DIR="${ZB_TEST_ENGINES_DIR}")

# The Qt test engine as the launcher's engine, under an X server of the test's own (Debian's
# xvfb); its tests skip when Qt 6 was not found.
if(TARGET QuorvelX11Windows)
    zb_add_gtest(QtEngineWindowTest
        TestApp/QtEngineWindowTest.cpp
        LIBRARIES QuorvelX11Windows
        RESOURCE_LOCK Quorvel)
    add_dependencies(QtEngineWindowTest QuorvelLauncher QuorvelTestEngines)
    target_compile_definitions(QtEngineWindowTest PRIVATE
        ZB_LAUNCHER="$<TARGET_FILE:QuorvelLauncher>"
        ZB_QT_TEST_ENGINES_DIR="${ZB_QT_TEST_ENGINES_DIR}")
endif()
