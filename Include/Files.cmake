# The engine boundary (what an engine author includes), installed with the library's headers.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(ZbCommon
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/PlatformMac.h
        ${_dir}/QuorvelInterfaces.h
        ${_dir}/SmartPtr.h
)
