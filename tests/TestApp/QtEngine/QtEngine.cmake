# The Qt test engine (Debian's qt6-base-dev), in two builds: ${ZB_TEST_ENGINES_DIR}/Qt, and
# QtIgnoresClose, whose window refuses the close request. Built when Qt 6 is found; with
# ZB_REQUIRE_QT (tools/test.sh sets it under CI) a missing Qt 6 fails the configuration, so
# that CI never passes by leaving the Qt tests out. ZB_QT_TEST_ENGINES_DIR is empty without it.
if(ZB_REQUIRE_QT)
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
else()
    find_package(Qt6 QUIET COMPONENTS Widgets)
endif()
set(ZB_QT_TEST_ENGINES_DIR "")
if(Qt6Widgets_FOUND)
    set(ZB_QT_TEST_ENGINES_DIR "${ZB_TEST_ENGINES_DIR}")
    foreach(variant IN ITEMS Qt QtIgnoresClose)
        set(definitions "")
        if(variant STREQUAL "QtIgnoresClose")
            set(definitions ZB_QT_ENGINE_IGNORES_CLOSE)
        endif()
        quorvel_add_engine(QuorvelTestEngine${variant}
            SOURCES TestApp/QtEngine/QtEngine.cpp
                    ${PROJECT_SOURCE_DIR}/Engine/Shared/EngineObject.cpp
            BUNDLE_DIR "${ZB_TEST_ENGINES_DIR}/${variant}"
            IDENTIFIER "${ZB_VENDOR_ID}.Quorvel.test.${variant}"
            COMPILE_DEFINITIONS ${definitions})
        # The example engines' engine object (Engine/Shared/EngineObject.h), as theirs.
        target_include_directories(QuorvelTestEngine${variant}
                                   PRIVATE ${PROJECT_SOURCE_DIR}/Engine)
        # GLib for g_main_context_invoke, the engine contract's way to the main thread.
        target_link_libraries(QuorvelTestEngine${variant} PRIVATE Qt6::Widgets
                                                                  PkgConfig::ZB_APPKIT_GLIB)
        zb_set_compile_options(QuorvelTestEngine${variant})
        list(APPEND ZB_TEST_ENGINES QuorvelTestEngine${variant})
    endforeach()
elseif(NOT ZB_REQUIRE_QT)
    message(STATUS "Qt 6 (qt6-base-dev) not found: the Qt test engine and its tests are left out")
endif()
