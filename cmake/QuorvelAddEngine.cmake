# quorvel_add_engine(TARGET SOURCES source... [BUNDLE_DIR dir] [IDENTIFIER id]
#                    [VERSION version] [COMPILE_DEFINITIONS definition...])
#
# Builds a titling engine as the launcher loads it: the shared object
#   <BUNDLE_DIR>/Host.bundle/Contents/MacOS/Host
# beside <BUNDLE_DIR>/Host.bundle/Contents/Info.plist, which names it (CFBundleExecutable Host).
#   BUNDLE_DIR   the folder that receives Host.bundle (default: the current binary folder);
#                the launcher looks for it in Quorvel.bundle/Contents/MacOS beside itself.
#   IDENTIFIER   CFBundleIdentifier (default: com.example.<TARGET>).
#   VERSION      CFBundleShortVersionString (default: PROJECT_VERSION, else 1.0).
#
# The engine is compiled against the engine boundary alone: a folder that holds nothing but
# Include/PlatformMac.h and Include/QuorvelInterfaces.h, so that including any other header
# of the project fails to build. Symbols are hidden by default; the header exports the
# factory QuorvelCreateInstance with C linkage. The target's property QUORVEL_ENGINE_BUNDLE
# holds the path of Host.bundle (for a test that runs quorvel-engine-check on it).
#
# Works in the project's own tree and from an installed package (find_package(ZbCommon)).
include_guard(GLOBAL)

set(_QUORVEL_ADD_ENGINE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The folder with the two boundary headers, made once per build tree.
function(_quorvel_engine_sdk_dir out)
    set(sdk "${CMAKE_BINARY_DIR}/QuorvelEngineSDK")
    if(NOT EXISTS "${sdk}/Include/QuorvelInterfaces.h")
        set(candidates "${_QUORVEL_ADD_ENGINE_DIR}/..")
        if(TARGET Zb::Common)
            get_target_property(include_dirs Zb::Common INTERFACE_INCLUDE_DIRECTORIES)
            if(include_dirs)
                list(APPEND candidates ${include_dirs})
            endif()
        endif()
        set(headers "")
        foreach(candidate IN LISTS candidates)
            # In a build tree the include folders come wrapped in generator expressions.
            string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" candidate "${candidate}")
            if(EXISTS "${candidate}/Include/QuorvelInterfaces.h")
                set(headers "${candidate}/Include")
                break()
            endif()
        endforeach()
        if(NOT headers)
            message(FATAL_ERROR "quorvel_add_engine: Include/QuorvelInterfaces.h not found")
        endif()
        foreach(header IN ITEMS PlatformMac.h QuorvelInterfaces.h)
            configure_file("${headers}/${header}" "${sdk}/Include/${header}" COPYONLY)
        endforeach()
    endif()
    set(${out} "${sdk}" PARENT_SCOPE)
endfunction()

function(quorvel_add_engine target)
    cmake_parse_arguments(ARG "" "BUNDLE_DIR;IDENTIFIER;VERSION" "SOURCES;COMPILE_DEFINITIONS"
                          ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "quorvel_add_engine(${target}): SOURCES is required")
    endif()
    if(NOT ARG_BUNDLE_DIR)
        set(ARG_BUNDLE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    if(NOT ARG_IDENTIFIER)
        set(ARG_IDENTIFIER "com.example.${target}")
    endif()
    if(NOT ARG_VERSION)
        set(ARG_VERSION "${PROJECT_VERSION}")
        if(NOT ARG_VERSION)
            set(ARG_VERSION "1.0")
        endif()
    endif()
    set(bundle "${ARG_BUNDLE_DIR}/Host.bundle")

    _quorvel_engine_sdk_dir(sdk)
    add_library(${target} MODULE ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE "${sdk}")
    target_compile_features(${target} PRIVATE cxx_std_20)
    target_compile_definitions(${target} PRIVATE ${ARG_COMPILE_DEFINITIONS})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME Host PREFIX "" SUFFIX ""
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/MacOS"
        QUORVEL_ENGINE_BUNDLE "${bundle}")

    file(WRITE "${bundle}/Contents/Info.plist.new"
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
\t<key>CFBundleExecutable</key>
\t<string>Host</string>
\t<key>CFBundleIdentifier</key>
\t<string>${ARG_IDENTIFIER}</string>
\t<key>CFBundleName</key>
\t<string>Host</string>
\t<key>CFBundlePackageType</key>
\t<string>BNDL</string>
\t<key>CFBundleShortVersionString</key>
\t<string>${ARG_VERSION}</string>
</dict>
</plist>
")
    # Rewritten only when it changes, so that a new configure does not touch the bundle.
    file(COPY_FILE "${bundle}/Contents/Info.plist.new" "${bundle}/Contents/Info.plist"
         ONLY_IF_DIFFERENT)
    file(REMOVE "${bundle}/Contents/Info.plist.new")
endfunction()
