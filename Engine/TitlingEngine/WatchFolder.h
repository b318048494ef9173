// The titling engine's watch-folder output (-OUTPUTDEVICE WatchFolder): the frame goes into a
// folder as the PNG file program.png, for a program that watches the folder to pick up (and for
// anyone who checks an output without video hardware). No display is needed.
//
// The folder is $QUORVEL_WATCH_FOLDER when that is set and not empty; else quorvel-watch-folder
// in $XDG_RUNTIME_DIR when that is an absolute path; else quorvel-watch-folder in the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache). Folders missing on the way are made with mode
// 0700. The folder is used only when it is a folder itself (not a symbolic link to one), owned
// by the user and writable neither by its group nor by others; the file is then written through
// the descriptor of the folder opened for that check, so that nothing swapped in afterwards
// redirects it, by GLib's g_file_set_contents_full: a temporary file in the same folder, flushed
// to disk, renamed over program.png (mode 0600). A watcher sees the old frame or the new one
// whole, never a part.
#pragma once

#include <string>

namespace titling {

inline constexpr char kWatchFolderFileName[] = "program.png";

// The folder, by the rules above.
std::string WatchFolderPath();

// Writes `png` as program.png into `folder`: true when it is there; false, with a short
// reason in `problem`, when the folder is refused or cannot be made, or the file cannot be
// written (nothing is left behind then).
bool WriteToWatchFolder(const std::string& folder, const std::string& png, std::string* problem);

} // namespace titling
