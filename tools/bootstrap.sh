#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project, through apt-get
# (as root, or with sudo otherwise). Safe to run again: it installs only missing packages.
#   tools/bootstrap.sh          what the build and the tests need
#   tools/bootstrap.sh --fuzz   that, and what the fuzz harnesses need (tools/fuzz.sh)
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config python3    # toolchain; python3's plistlib reads our files in tests
    libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
    libpugixml-dev                              # XML property lists and bundle Info.plist
    libplist-dev libpython3.11-testsuite        # tests only: a binary writer; plistlib's test data
    nlohmann-json3-dev                          # zbprefs --json (header-only)
    libelf-dev                                  # the launcher and the engine validator read engine executables
    libgtk-4-dev                                # the titling engine: its GTK 4 window, its Cairo/Pango frame
    xvfb libx11-dev                             # window tests: an X server of their own and its view of windows
    libglib2.0-dev                              # the launcher's main loop; a Base64 benchmark baseline
    libssl-dev                                  # a baseline of the Base64 benchmark only
    dpkg-dev lintian                            # Debian packages (tools/package.sh) and their check
    binutils                                    # readelf: tools/check-hardening.sh reads the packaged binaries
    desktop-file-utils shared-mime-info         # validate the desktop entry and the MIME type
    e2fsprogs mount                             # tests as root: a file system of one-second timestamps
    qt6-base-dev libqt6gui6                     # the Qt test engine; libqt6gui6 ships Qt's X11 platform plugin (libqxcb.so)
    bash-completion zsh fish                    # tests: zbprefs's completions, run in each shell
)
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(
        clang libclang-rt-14-dev                # libFuzzer and clang's sanitizer runtimes
        llvm                                    # llvm-symbolizer: readable stacks in fuzz reports
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi
echo "bootstrap: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
