# The platform layer: Linux stand-ins for the macOS C interfaces that the library calls.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(ZbCommon
    PRIVATE
        ${_dir}/CoreFoundation/CFArray.cpp
        ${_dir}/CoreFoundation/CFBase.cpp
        ${_dir}/CoreFoundation/CFBundle.cpp
        ${_dir}/CoreFoundation/CFRuntime.h
        ${_dir}/CoreFoundation/CFString.cpp
        ${_dir}/CoreFoundation/CFURL.cpp
        # Property lists and the preferences store's files
        ${_dir}/CoreFoundation/Base64Core.cpp
        ${_dir}/CoreFoundation/Base64Core.h
        ${_dir}/CoreFoundation/CFData.cpp
        ${_dir}/CoreFoundation/CFDataInternal.h
        ${_dir}/CoreFoundation/CFDate.cpp
        ${_dir}/CoreFoundation/CFDictionary.cpp
        ${_dir}/CoreFoundation/CFDictionaryInternal.h
        ${_dir}/CoreFoundation/CFNumber.cpp
        ${_dir}/CoreFoundation/CFNumberInternal.h
        ${_dir}/CoreFoundation/CFPreferences.cpp
        ${_dir}/CoreFoundation/CFDocumentDictionary.cpp
        ${_dir}/CoreFoundation/CFDocumentDictionary.h
        ${_dir}/CoreFoundation/CFPropertyList.cpp
        ${_dir}/CoreFoundation/CFPropertyListBinaryReader.cpp
        ${_dir}/CoreFoundation/CFPropertyListBinaryWriter.cpp
        ${_dir}/CoreFoundation/CFPropertyListFormats.h
        ${_dir}/CoreFoundation/CFPropertyListInternal.h
        ${_dir}/CoreFoundation/CFPropertyListPlainReader.cpp
        ${_dir}/CoreFoundation/CFPropertyListPlainReader.h
        ${_dir}/CoreFoundation/CFPropertyListWriter.cpp
        ${_dir}/CoreFoundation/CFPropertyListXMLReader.cpp
        ${_dir}/CoreFoundation/CFURLAccess.cpp
        ${_dir}/CoreFoundation/CFURLAccessInternal.h
        ${_dir}/CoreFoundation/CFURLInternal.h
        ${_dir}/CoreServices/FSRef.cpp
        ${_dir}/CoreServices/Folders.cpp
        ${_dir}/CoreServices/FoldersInternal.h
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/CoreFoundation/CFArray.h
        ${_dir}/CoreFoundation/CFBase.h
        ${_dir}/CoreFoundation/CFBundle.h
        ${_dir}/CoreFoundation/CFString.h
        ${_dir}/CoreFoundation/CFURL.h
        # Property lists and the preferences store's files
        ${_dir}/CoreFoundation/CFData.h
        ${_dir}/CoreFoundation/CFDate.h
        ${_dir}/CoreFoundation/CFDictionary.h
        ${_dir}/CoreFoundation/CFNumber.h
        ${_dir}/CoreFoundation/CFPreferences.h
        ${_dir}/CoreFoundation/CFPropertyList.h
        ${_dir}/CoreFoundation/CFURLAccess.h
        ${_dir}/CoreFoundation/CoreFoundation.h
        ${_dir}/CoreServices/CoreServices.h
        ${_dir}/CoreServices/FSRef.h
        ${_dir}/CoreServices/Folders.h
)
# Bundles load their executables with the dynamic loader.
target_link_libraries(ZbCommon PRIVATE ${CMAKE_DL_LIBS})
# Application starting (Launch Services) and the bundle executable rule it shares.
target_sources(ZbCommon
    PRIVATE
        ${_dir}/CoreFoundation/BundleExecutable.cpp
        ${_dir}/CoreFoundation/BundleExecutable.h
        ${_dir}/CoreServices/LaunchServices.cpp
    PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
        ${_dir}/CoreServices/LaunchServices.h
)

# Running the system's standard utilities (internal: its header is not installed).
target_sources(ZbCommon
    PRIVATE
        ${_dir}/Posix/RunUtility.cpp
        ${_dir}/Posix/RunUtility.h
)

# The one place of the library's system calls, each made through a table that tests replace
# (internal: these headers are not installed).
target_sources(ZbCommon
    PRIVATE
        ${_dir}/Posix/AdvisoryLock.cpp
        ${_dir}/Posix/AdvisoryLock.h
        ${_dir}/Posix/AtomicReplace.cpp
        ${_dir}/Posix/AtomicReplace.h
        ${_dir}/Posix/Eintr.h
        ${_dir}/Posix/FolderOwnership.cpp
        ${_dir}/Posix/FolderOwnership.h
        ${_dir}/Posix/RegularFile.cpp
        ${_dir}/Posix/RegularFile.h
        ${_dir}/Posix/ScopedFd.cpp
        ${_dir}/Posix/ScopedFd.h
        ${_dir}/Posix/SharedMemoryName.cpp
        ${_dir}/Posix/SharedMemoryName.h
        ${_dir}/Posix/SystemCalls.cpp
        ${_dir}/Posix/ReadAll.cpp
        ${_dir}/Posix/ReadAll.h
        ${_dir}/Posix/SystemCalls.h
        ${_dir}/Posix/WriteAll.cpp
        ${_dir}/Posix/WriteAll.h
)

# The layer's event counters, waits and folder changes (internal: these headers are not
# installed).
target_sources(ZbCommon
    PRIVATE
        ${_dir}/Posix/EventCounter.cpp
        ${_dir}/Posix/EventCounter.h
        ${_dir}/Posix/FolderChanges.cpp
        ${_dir}/Posix/FolderChanges.h
        ${_dir}/Posix/Poll.cpp
        ${_dir}/Posix/Poll.h
)
