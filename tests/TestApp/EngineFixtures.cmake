# Small engines, each with one fault (and a well-behaved one, Good), built as engine authors
# build theirs, with quorvel_add_engine: ${ZB_TEST_ENGINES_DIR}/<name>/Host.bundle. The tests
# of the launcher's diagnostics and of the engine validator run them. They compile the example
# engines' engine object (Engine/Shared/EngineObject.h) as those do.
include(${PROJECT_SOURCE_DIR}/cmake/QuorvelAddEngine.cmake)
set(ZB_TEST_ENGINES_DIR "${CMAKE_CURRENT_BINARY_DIR}/Engines")
set(ZB_TEST_ENGINES "")
foreach(fault IN ITEMS Good NoFactory MangledFactory NullEngine CrashInInitialize
                       HangInInitialize LeaksHostReference CallsFromOwnThread IgnoresQuit
                       CrashOnWatchFolder CrashOnMissingProject CrashOnHiddenStart
                       ExitsInStart ClosesDescriptorsAndHangs NeedsShowUIFirst HiddenFactory
                       HiddenMangledFactory)
    set(sources TestApp/FaultyEngine/FaultyEngine.cpp
                ${PROJECT_SOURCE_DIR}/Engine/Shared/EngineObject.cpp)
    if(fault STREQUAL "Good")
        set(definitions "")
    elseif(fault STREQUAL "HiddenFactory")
        set(definitions ZB_ENGINE_NO_FACTORY)
        list(APPEND sources TestApp/FaultyEngine/HiddenFactory.cpp)
    elseif(fault STREQUAL "NoFactory")
        set(definitions ZB_ENGINE_NO_FACTORY)
    elseif(fault STREQUAL "MangledFactory")
        set(definitions ZB_ENGINE_MANGLED_FACTORY)
    elseif(fault STREQUAL "HiddenMangledFactory")
        set(definitions ZB_ENGINE_HIDDEN_MANGLED_FACTORY)
    else()
        set(definitions ZB_ENGINE_FAULT=${fault})
    endif()
    quorvel_add_engine(QuorvelTestEngine${fault}
        SOURCES ${sources}
        BUNDLE_DIR "${ZB_TEST_ENGINES_DIR}/${fault}"
        IDENTIFIER "${ZB_VENDOR_ID}.Quorvel.test.${fault}"
        COMPILE_DEFINITIONS ${definitions})
    target_include_directories(QuorvelTestEngine${fault} PRIVATE ${PROJECT_SOURCE_DIR}/Engine)
    zb_set_compile_options(QuorvelTestEngine${fault})
    list(APPEND ZB_TEST_ENGINES QuorvelTestEngine${fault})
endforeach()
include(TestApp/QtEngine/QtEngine.cmake)
add_custom_target(QuorvelTestEngines DEPENDS ${ZB_TEST_ENGINES})
