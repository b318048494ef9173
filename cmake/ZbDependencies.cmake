# Third-party libraries of Zb::Common (Debian packages, installed by tools/bootstrap.sh):
#   pugixml  - parses XML property lists and bundle Info.plist files
#   libplist - reads binary property lists (files copied from a Mac are often binary)
# The same finds are repeated for consumers in ZbCommonConfig.cmake.in and in the
# Requires.private line of zbcommon.pc.in: keep the three in step.
find_package(pugixml CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZB_LIBPLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0)

function(zb_link_dependencies target)
    target_link_libraries(${target} PRIVATE pugixml::pugixml PkgConfig::ZB_LIBPLIST)
endfunction()
