# Third-party libraries of Zb::Common (Debian packages, installed by tools/bootstrap.sh):
#   pugixml  - parses XML property lists and bundle Info.plist files
# (binary property lists are read by the library's own bounded reader).
#
# The one list of them: the build includes this file, the installed CMake package includes its
# installed copy (ZbCommonConfig.cmake), zbcommon.pc names ZB_PKGCONFIG_MODULES and the
# development package depends on ZB_DEBIAN_DEV_PACKAGES. Adding or dropping a library is an edit
# here and nowhere else.
#
# Sets ZB_DEPENDENCY_TARGETS (the imported targets to link), ZB_PKGCONFIG_MODULES (the pkg-config
# modules of the same libraries) and ZB_DEBIAN_DEV_PACKAGES (their Debian development packages).
set(ZB_PKGCONFIG_MODULES pugixml)
set(ZB_DEBIAN_DEV_PACKAGES libpugixml-dev)

find_package(pugixml CONFIG REQUIRED)
set(ZB_DEPENDENCY_TARGETS pugixml::pugixml)
