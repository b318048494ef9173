# The common library: Common/ (portable) and Common/Mac/ (written against the macOS C
# interfaces of the platform layer).
set(_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(ZbCommon
    PRIVATE
        ${_dir}/ZbString.cpp
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/InstallPaths.h
        ${_dir}/StringLibrary.h
        ${_dir}/ZbString.h
)

# Files and paths: the path library and the file library.
target_sources(ZbCommon
    PRIVATE
        ${_dir}/Mac/FileLibrary.cpp
        ${_dir}/Mac/PathLibrary.cpp
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/Mac/FileLibrary.h
        ${_dir}/PathLibrary.h
)
# Named shared memory.
target_sources(ZbCommon
    PRIVATE
        ${_dir}/SharedMemory.cpp
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/SharedMemory.h
)
