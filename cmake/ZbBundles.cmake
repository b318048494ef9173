# Bundle folders of the launcher and the engines: Contents/Info.plist beside Contents/MacOS/.
#
# zb_write_bundle_info(BUNDLE_DIR IDENTIFIER PACKAGE_TYPE [EXECUTABLE name])
# Writes BUNDLE_DIR/Contents/Info.plist (at configure time). EXECUTABLE is the plain file name
# of the executable in Contents/MacOS/; a bundle that only holds other bundles has none.
function(zb_write_bundle_info bundle_dir identifier package_type)
    cmake_parse_arguments(ARG "" "EXECUTABLE" "" ${ARGN})
    get_filename_component(bundle_name "${bundle_dir}" NAME_WE)
    set(executable_entry "")
    if(ARG_EXECUTABLE)
        set(executable_entry "\t<key>CFBundleExecutable</key>\n\t<string>${ARG_EXECUTABLE}</string>\n")
    endif()
    file(WRITE "${bundle_dir}/Contents/Info.plist.new"
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
${executable_entry}\t<key>CFBundleIdentifier</key>
\t<string>${identifier}</string>
\t<key>CFBundleName</key>
\t<string>${bundle_name}</string>
\t<key>CFBundlePackageType</key>
\t<string>${package_type}</string>
\t<key>CFBundleShortVersionString</key>
\t<string>${PROJECT_VERSION}</string>
</dict>
</plist>
")
    # Rewritten only when it changes, so that a new configure does not touch the bundle.
    file(COPY_FILE "${bundle_dir}/Contents/Info.plist.new" "${bundle_dir}/Contents/Info.plist"
         ONLY_IF_DIFFERENT)
    file(REMOVE "${bundle_dir}/Contents/Info.plist.new")
endfunction()
