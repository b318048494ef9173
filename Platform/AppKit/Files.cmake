# The application layer of the launcher: the Linux stand-in for the application object, its
# delegate and event loop, threads, run loops, the main bundle, autorelease pools and the
# process-type switcher. An internal static library of the launcher, not part of Zb::Common.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(ZbAppKit STATIC
    ${_dir}/Application.cpp
    ${_dir}/Application.h
    ${_dir}/AutoreleasePool.h
    ${_dir}/MainBundle.cpp
    ${_dir}/MainBundle.h
    ${_dir}/ProcessType.cpp
    ${_dir}/ProcessType.h
    ${_dir}/QuitRequest.cpp
    ${_dir}/QuitRequest.h
    ${_dir}/RunLoop.cpp
    ${_dir}/RunLoop.h
    ${_dir}/Thread.cpp
    ${_dir}/Thread.h
)
find_package(Threads REQUIRED)
# The application's event loop is GLib's default main context (Debian's libglib2.0-dev), the
# loop that GTK runs on and that Qt's event dispatcher uses on Linux.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZB_APPKIT_GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
target_link_libraries(ZbAppKit PUBLIC Zb::Common Threads::Threads PkgConfig::ZB_APPKIT_GLIB)
zb_set_compile_options(ZbAppKit)
