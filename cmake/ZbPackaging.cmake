# Debian packages, made by CPack from the install components (tools/package.sh builds them and
# runs lintian):
#   libzbcommon-dev  component "dev": headers, static library, CMake package, zbcommon.pc
#   quorvel          component "launcher": the launcher and the titling engine, bin/quorvel,
#                    the command-line tools, the desktop entry with its icon, the MIME type, the
#                    man pages, the engine author's guide with the reference engine's source
#                    (/usr/share/doc/quorvel/) and the sample project (/usr/share/quorvel/)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr, so that the library lands in Debian's multiarch
# folder and the desktop finds the entry.
set(ZB_PACKAGE_MAINTAINER "Korvane <packages@korvane.example>")

# Each package carries its copyright and changelog where Debian looks for them.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog
                RESULT_VARIABLE zb_gzip_result)
if(NOT zb_gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip of the package changelog failed")
endif()
set(ZB_DEBIAN_PACKAGE_dev libzbcommon-dev)
set(ZB_DEBIAN_PACKAGE_launcher quorvel)
foreach(component IN ITEMS dev launcher)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                  ${PROJECT_BINARY_DIR}/packaging/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZB_DEBIAN_PACKAGE_${component}}
            COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZB_PACKAGE_MAINTAINER}")
# Each package's synopsis is the first line of its component's description below; a project-wide
# summary would stand in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZbPackageManPages.cmake)
# Multi-Arch: the development package installs for several architectures side by side (for a
# cross build): its archive, CMake package and zbcommon.pc lie in the architecture's own
# folder (lib/<triplet>), and what it shares with the other architectures' copies, the headers
# and its documentation, is the same bytes on each (no header is generated, the changelog is
# compressed without a time stamp). The launcher's package holds programs that no other package
# depends on: no field.
set(CPACK_ZB_MULTIARCH_SAME ${ZB_DEBIAN_PACKAGE_dev})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZbPackageMultiArch.cmake)
set(CPACK_COMPONENTS_ALL dev launcher)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The packages' run-time dependencies come from the libraries their programs link: for the
# titling engine, GTK 4, Pango, Cairo and GLib.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ZB_DEBIAN_PACKAGE_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The static archive's own dependencies, as the CMake package and zbcommon.pc name them.
list(JOIN ZB_DEBIAN_DEV_PACKAGES ", " zb_dev_depends)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${zb_dev_depends}, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"byte and wide strings, Base64, files, preferences (development files)
The Zb common library: byte and wide strings with their conversions, a
Base64 codec, path and file utilities, cross-process objects on one machine
and a registry-style preferences store kept in property-list files, with the
platform layer they are written against.
.
This package holds the headers, the static library, the CMake package
(find_package(ZbCommon)) and the pkg-config file (zbcommon).")

set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME ${ZB_DEBIAN_PACKAGE_launcher})
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION video)
set(CPACK_COMPONENT_LAUNCHER_DESCRIPTION
"launcher of the plug-in live-titling engine
Quorvel runs the plug-in live-titling engine Host.bundle as an application
of its own: it loads the engine, opens a project, shows the engine's user
interface and sends video to the chosen output device.
.
This package holds the launcher (as quorvel), a titling engine with a GTK 4
window that previews a project's lower third (without a display it runs
without one), the command-line tools, a desktop entry and the MIME type of
the projects (*.qvproj), a sample project, and for engine authors the
engine validator, their guide and the reference engine's source.")

include(CPack)
