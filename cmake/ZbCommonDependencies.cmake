# Third-party libraries of Zb::Common (Debian packages, installed by tools/bootstrap.sh):
#   pugixml  - parses XML property lists and bundle Info.plist files
#   libplist - reads binary property lists (files copied from a Mac are often binary)
#
# The one list of them: the build includes this file, the installed CMake package includes its
# installed copy (ZbCommonConfig.cmake), and zbcommon.pc names ZB_PKGCONFIG_MODULES. Adding or
# dropping a library is an edit here and nowhere else.
#
# Sets ZB_DEPENDENCY_TARGETS (the imported targets to link) and ZB_PKGCONFIG_MODULES (the
# pkg-config modules of the same libraries).
set(ZB_PKGCONFIG_MODULES pugixml libplist-2.0)

find_package(pugixml CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::ZB_LIBPLIST)
    pkg_check_modules(ZB_LIBPLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0)
endif()
set(ZB_DEPENDENCY_TARGETS pugixml::pugixml PkgConfig::ZB_LIBPLIST)
