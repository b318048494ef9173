# The common library: Common/ (portable) and Common/Mac/ (written against the macOS C
# interfaces of the platform layer).
set(_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(ZbCommon
    PRIVATE
        ${_dir}/StringAlgorithms.h
        ${_dir}/StringStorage.h
        ${_dir}/ZbString.cpp
        ${_dir}/ZbStringConversions.cpp
        ${_dir}/ZbUnicodeString.cpp
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/InstallPaths.h
        ${_dir}/StringLibrary.h
        ${_dir}/ZbString.h
        ${_dir}/ZbUnicodeString.h
)
# The kernels of Replace, one unit each, and the one place that chooses among them. The SSE2 and
# AVX2 kernels are built on x86-64 only; the AVX2 unit is compiled for AVX2 and runs only where
# the processor has it (chosen at run time).
target_sources(ZbCommon
    PRIVATE
        ${_dir}/StringKernels.h
        ${_dir}/StringKernels.cpp
        ${_dir}/StringKernelScalar.cpp
)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_sources(ZbCommon
        PRIVATE
            ${_dir}/StringKernelBlocks.h
            ${_dir}/StringKernelSse2.cpp
            ${_dir}/StringKernelAvx2.cpp
    )
    set_source_files_properties(${_dir}/StringKernelAvx2.cpp PROPERTIES COMPILE_OPTIONS -mavx2)
    set_source_files_properties(${_dir}/StringKernels.cpp
                                PROPERTIES COMPILE_DEFINITIONS ZB_STRING_KERNELS_X86=1)
endif()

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

# Base64 codec. Its AVX2 kernels are built on x86-64 only, in a file of their own compiled for
# AVX2, and run only where the processor has it (chosen at run time).
target_sources(ZbCommon
    PRIVATE
        ${_dir}/Base64.cpp
        ${_dir}/Base64Paths.h
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/Base64.h
)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_sources(ZbCommon PRIVATE ${_dir}/Base64Avx2.cpp)
    set_source_files_properties(${_dir}/Base64Avx2.cpp PROPERTIES COMPILE_OPTIONS -mavx2)
    set_source_files_properties(${_dir}/Base64.cpp PROPERTIES COMPILE_DEFINITIONS ZB_BASE64_AVX2=1)
endif()

# The preferences store: registry key values in property-list files, and the byte buffer of
# binary values.
target_sources(ZbCommon
    PRIVATE
        ${_dir}/ZbMemoryBuffer.cpp
        ${_dir}/Mac/PreferenceFiles.cpp
        ${_dir}/Mac/PreferenceFiles.h
        ${_dir}/Mac/PreferenceFolderLock.cpp
        ${_dir}/Mac/PreferenceFolderLock.h
        ${_dir}/Mac/PreferenceNames.cpp
        ${_dir}/Mac/PreferenceNames.h
        ${_dir}/Mac/PreferencePlaces.cpp
        ${_dir}/Mac/PreferencePlaces.h
        ${_dir}/Mac/PreferencesCache.cpp
        ${_dir}/Mac/PreferencesCache.h
        ${_dir}/Mac/PreferenceWatcher.cpp
        ${_dir}/Mac/RegistryChanges.cpp
        ${_dir}/Mac/RegistryReads.cpp
        ${_dir}/Mac/RegistryEncodings.cpp
        ${_dir}/Mac/RegistryBinaryText.h
        ${_dir}/Mac/RegistryTexts.h
        ${_dir}/Mac/RegistryValues.cpp
        ${_dir}/Mac/RegistryValues.h
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/ZbMemoryBuffer.h
        ${_dir}/Mac/AutoRef.h
        ${_dir}/Mac/PreferenceWatcher.h
        ${_dir}/Mac/RegistryHelper.h
)
