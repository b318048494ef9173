# Cross-process objects: presence markers, companion launching, the server record.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(ZbCommon
    PRIVATE
        ${_dir}/Source/CompanionLaunch.cpp
        ${_dir}/Source/CompanionLaunch.h
        ${_dir}/Source/CrossProcessNames.cpp
        ${_dir}/Source/CrossProcessNames.h
        ${_dir}/Source/HeldObject.cpp
        ${_dir}/Source/HeldObject.h
        ${_dir}/Source/ObjectLock.h
        ${_dir}/Source/StandaloneApplication.cpp
        ${_dir}/Source/RecordLiveness.cpp
        ${_dir}/Source/RecordLiveness.h
        ${_dir}/Source/RecordText.cpp
        ${_dir}/Source/RecordText.h
        ${_dir}/Source/ServerPortAndChannels.cpp
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/Source/DirectConnectionCrossProcessObjects.h
)
