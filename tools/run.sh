#!/usr/bin/env bash
# Sets up a fresh machine (tools/bootstrap.sh), builds the launcher with the reference engine in
# ./build, and runs the launcher from the build tree with the sample project:
#   build/Korvane Quorvel.app/Contents/MacOS/Korvane Quorvel    (the launcher)
#   build/Quorvel.bundle/Contents/MacOS/Host.bundle              (the reference engine beside it)
# The reference engine closes its main window when Enter is pressed on a terminal; without a
# terminal it closes after QUORVEL_REFERENCE_ENGINE_CLOSE_MS milliseconds (3000 by default), so
# the run ends by itself. Further arguments are passed on to the launcher.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/tools/bootstrap.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" --parallel "$(nproc)" --target QuorvelLauncher QuorvelReferenceEngine
exec "$root/build/Korvane Quorvel.app/Contents/MacOS/Korvane Quorvel" \
    -PROJECTFILE "$root/Engine/ReferenceEngine/Sample.qvproj" -OUTPUTDEVICE NDI "$@"
