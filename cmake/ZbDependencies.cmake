# Third-party libraries of Zb::Common (Debian packages, installed by tools/bootstrap.sh):
#   pugixml  - parses XML property lists and bundle Info.plist files
# (binary property lists are read by the library's own bounded reader).
# The same finds are repeated for consumers in ZbCommonConfig.cmake.in and in the
# Requires.private line of zbcommon.pc.in: keep the three in step.
find_package(pugixml CONFIG REQUIRED)

function(zb_link_dependencies target)
    target_link_libraries(${target} PRIVATE pugixml::pugixml)
endfunction()
