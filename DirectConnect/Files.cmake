# Cross-process objects: presence markers, companion launching, the server record.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
