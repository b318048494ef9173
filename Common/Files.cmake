# The common library: Common/ (portable) and Common/Mac/ (written against the macOS C
# interfaces of the platform layer).
set(_dir ${CMAKE_CURRENT_LIST_DIR})
