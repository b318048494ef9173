# Installs the launcher's package component into a fresh prefix and checks what the desktop sees
# of it: bin/quorvel leads to the launcher, the desktop entry opens files with `quorvel %F`, has
# keywords and an icon that the hicolor theme holds under the entry's name, and passes
# desktop-file-validate, and the shared MIME database built from the installed type maps
# *.qvproj to the type the entry handles. Exits with 77 (skipped) where a checker is missing.
#   ZB_BUILD_DIR  a built tree with the launcher;  WORK_DIR  a scratch folder
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run_step(${CMAKE_COMMAND} --install ${ZB_BUILD_DIR} --prefix ${prefix} --component launcher)

file(GLOB links LIST_DIRECTORIES false ${prefix}/*/quorvel)
list(LENGTH links count)
if(NOT count EQUAL 1 OR NOT IS_SYMLINK "${links}")
    message(FATAL_ERROR "no bin/quorvel link in ${prefix}")
endif()
file(READ_SYMLINK "${links}" target)
if(IS_ABSOLUTE "${target}")
    message(FATAL_ERROR "bin/quorvel points at an absolute path: ${target}")
endif()
file(REAL_PATH "${links}" launcher)
string(FIND "${launcher}" "${prefix}/" under_prefix)
if(NOT under_prefix EQUAL 0 OR NOT EXISTS "${launcher}"
   OR NOT launcher MATCHES "/Korvane Quorvel\\.app/Contents/MacOS/Korvane Quorvel$")
    message(FATAL_ERROR "bin/quorvel leads to ${launcher}, not to the installed launcher")
endif()

file(GLOB entries ${prefix}/share/applications/*.desktop)
file(GLOB mime_types ${prefix}/share/mime/packages/*.xml)
if(NOT entries OR NOT mime_types)
    message(FATAL_ERROR "no desktop entry or MIME type installed under ${prefix}/share")
endif()
file(STRINGS "${entries}" exec REGEX "^Exec=")
file(STRINGS "${entries}" handled REGEX "^MimeType=")
if(NOT exec STREQUAL "Exec=quorvel %F")
    message(FATAL_ERROR "the desktop entry does not open files with quorvel: ${exec}")
endif()
file(STRINGS "${entries}" icon REGEX "^Icon=")
file(STRINGS "${entries}" keywords REGEX "^Keywords=.+;$")
get_filename_component(entry_id "${entries}" NAME_WLE)
set(icon_file "${prefix}/share/icons/hicolor/scalable/apps/${entry_id}.svg")
if(NOT icon STREQUAL "Icon=${entry_id}" OR NOT EXISTS "${icon_file}" OR NOT keywords)
    message(FATAL_ERROR "the desktop entry's icon (${icon}) is not ${icon_file}, or it has no "
                        "keywords (${keywords})")
endif()
file(READ "${icon_file}" svg)
if(NOT svg MATCHES "<svg [^>]*viewBox=\"0 0 64 64\"" OR NOT svg MATCHES "</svg>\n$")
    message(FATAL_ERROR "${icon_file} is not a whole SVG picture")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(UPDATE_MIME_DATABASE update-mime-database)
if(NOT DESKTOP_FILE_VALIDATE OR NOT UPDATE_MIME_DATABASE)
    message("skipped: desktop-file-validate or update-mime-database is not installed")
    cmake_language(EXIT 77)
endif()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${entries} RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${entries}:\n${out}${err}")
endif()

# The database a desktop builds from the installed packages folder (a copy, the install stays).
file(COPY ${prefix}/share/mime/packages DESTINATION ${WORK_DIR}/mime)
run_step(${UPDATE_MIME_DATABASE} ${WORK_DIR}/mime)
file(STRINGS ${WORK_DIR}/mime/globs2 globs REGEX ":\\*\\.qvproj$")
string(REGEX REPLACE "^MimeType=([^;]+);$" "\\1" handled_type "${handled}")
if(NOT globs MATCHES "^[0-9]+:${handled_type}:\\*\\.qvproj$")
    message(FATAL_ERROR "*.qvproj is not ${handled_type} in the MIME database: ${globs}")
endif()
