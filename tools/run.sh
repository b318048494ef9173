#!/usr/bin/env bash
# Sets up a fresh machine (tools/bootstrap.sh), builds the launcher with the titling engine in
# ./build, and runs the launcher from the build tree with the sample project:
#   build/Korvane Quorvel.app/Contents/MacOS/Korvane Quorvel    (the launcher)
#   build/Quorvel.bundle/Contents/MacOS/Host.bundle              (the titling engine beside it)
# Where a display exists (DISPLAY or WAYLAND_DISPLAY), the engine opens its window, and the run
# ends when the window is closed. Without one it says so and runs as the reference engine does:
# on a terminal, Enter closes its main window; without a terminal it closes after
# QUORVEL_TITLING_ENGINE_CLOSE_MS milliseconds (3000 by default), so the run ends by itself.
# Further arguments are passed on to the launcher.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/tools/bootstrap.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" --parallel "$(nproc)" --target QuorvelLauncher QuorvelTitlingEngine
exec "$root/build/Korvane Quorvel.app/Contents/MacOS/Korvane Quorvel" \
    -PROJECTFILE "$root/Engine/Sample.qvproj" -OUTPUTDEVICE NDI "$@"
