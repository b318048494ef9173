#!/usr/bin/env bash
# Builds the Debian packages in ./build-package (a Release build for the /usr prefix) and checks
# each one with lintian:
#   build-package/libzbcommon-dev_<version>_<arch>.deb   the library's development files
#   build-package/quorvel_<version>_<arch>.deb           the launcher, its titling engine and tools
# Install one with `apt-get install ./build-package/quorvel_<version>_<arch>.deb`.
#   -j N, --jobs N   build with N jobs (default: nproc)
# Every target is built with Debian's hardening flags (ZB_DEBIAN_HARDENING: dpkg-buildflags with
# hardening=+all), and tools/check-hardening.sh reads them back from the packaged programs and
# shared objects. Exits non-zero when the build fails, a packaged binary lacks a hardening
# feature or lintian reports an error (its warnings are printed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
    echo "usage: tools/package.sh [-j N | --jobs N]" >&2
    exit 2
}
jobs="$(nproc)"
while [ $# -gt 0 ]; do
    case "$1" in
        -j | --jobs)
            [ $# -ge 2 ] || usage
            jobs="$2"
            shift
            ;;
        -j*) jobs="${1#-j}" ;;
        --jobs=*) jobs="${1#--jobs=}" ;;
        *) usage ;;
    esac
    shift
done
case "$jobs" in
    '' | *[!0-9]* | 0) usage ;;
esac

build_dir="$root/build-package"
bash "$root/tools/bootstrap.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DZB_BUILD_BENCHMARKS=OFF -DZB_DEBIAN_HARDENING=ON
cmake --build "$build_dir" --parallel "$jobs"
rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack --config CPackConfig.cmake)

status=0
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
for package in "$build_dir"/*.deb; do
    dpkg-deb -x "$package" "$unpacked/$(basename "$package" .deb)"
done
echo "hardening of the packaged programs and shared objects:"
bash "$root/tools/check-hardening.sh" "$unpacked" || status=1
for package in "$build_dir"/*.deb; do
    echo "lintian $(basename "$package"):"
    # lintian's exit status counts errors only (its default --fail-on).
    lintian --info "$package" || status=1
done
exit "$status"
