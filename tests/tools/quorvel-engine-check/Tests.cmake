# The engine validator as a process, against the test engines (one fault each) and bundles
# broken at test time.
find_package(nlohmann_json 3 CONFIG REQUIRED)
zb_add_gtest(EngineCheckTest
    tools/quorvel-engine-check/EngineCheckTest.cpp
    LIBRARIES pugixml::pugixml nlohmann_json::nlohmann_json)
add_dependencies(EngineCheckTest quorvel-engine-check QuorvelTestEngines QuorvelReferenceEngine
                 QuorvelTitlingEngine)
target_compile_definitions(EngineCheckTest PRIVATE
    ZB_ENGINE_CHECK="$<TARGET_FILE:quorvel-engine-check>"
    ZB_TEST_ENGINES_DIR="${ZB_TEST_ENGINES_DIR}"
    ZB_REFERENCE_ENGINE_BUNDLE="$<TARGET_PROPERTY:QuorvelReferenceEngine,QUORVEL_ENGINE_BUNDLE>"
    ZB_TITLING_ENGINE_BUNDLE="$<TARGET_PROPERTY:QuorvelTitlingEngine,QUORVEL_ENGINE_BUNDLE>"
    ZB_QT_TEST_ENGINES_DIR="${ZB_QT_TEST_ENGINES_DIR}"
    ZB_PROGRAM_FIXTURE="$<TARGET_FILE:CompanionRecorder>")

# The manual pages of the launcher, the validator and the tools format without a warning.
find_program(ZB_GROFF groff)
if(ZB_GROFF)
    foreach(page IN ITEMS ${PROJECT_SOURCE_DIR}/TestApp/quorvel.1
                          ${PROJECT_SOURCE_DIR}/tools/quorvel-engine-check/quorvel-engine-check.1
                          ${PROJECT_SOURCE_DIR}/tools/zbprefs/zbprefs.1
                          ${PROJECT_SOURCE_DIR}/tools/zbps/zbps.1)
        get_filename_component(name ${page} NAME)
        add_test(NAME ManPage.${name} COMMAND ${ZB_GROFF} -man -ww -z ${page})
        set_tests_properties(ManPage.${name} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
    endforeach()
endif()
