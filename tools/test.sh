#!/usr/bin/env bash
# Sets up a fresh machine (tools/bootstrap.sh), builds the project and runs every test.
#   tools/test.sh              build in ./build and run the tests
#   tools/test.sh --sanitize   the same in ./build-sanitize, with AddressSanitizer and
#                              UndefinedBehaviorSanitizer halting on the first report
#   tools/test.sh --tsan       ./build-tsan with ThreadSanitizer, running the tests whose code
#                              runs on several threads (the AppKit layer, the host object and its
#                              quit request, the worker's engine run, the launcher's process, the
#                              preference watcher's thread)
#   -j N, --jobs N             build and test with N jobs (default: nproc)
# Exits with 2 and a usage line on an argument it does not know.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
    echo "usage: tools/test.sh [--sanitize | --tsan] [-j N | --jobs N]" >&2
    exit 2
}

build_dir="$root/build"
cmake_args=()
sanitize=false
tsan=false
jobs="$(nproc)"
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize=true ;;
        --tsan) tsan=true ;;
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

if [ "$sanitize" = true ]; then
    build_dir="$root/build-sanitize"
    cmake_args+=(-DZB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    # The suppressions name only libraries that the engines with a user interface bring in
    # (see each file): what they keep to the end of the process, and libxkbcommon's reads.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:suppressions=$root/tests/asan-qt.supp"
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    # Mesa's GL driver, which GTK loads on an X server, is unloaded at exit and takes the names
    # of its frames with it, so what it keeps cannot be told from a leak of ours: the sanitized
    # run draws GTK windows without GL.
    export GDK_DEBUG=gl-disable
fi
ctest_args=()
if [ "$tsan" = true ]; then
    build_dir="$root/build-tsan"
    cmake_args+=(-DZB_TSAN=ON -DCMAKE_BUILD_TYPE=Debug -DZB_BUILD_BENCHMARKS=OFF)
    # Not the titling engine's (TitlingEngineTest): GTK, Pango, Fontconfig and GLib are Debian's
    # uninstrumented builds, which synchronise their own threads (Pango's font loading thread,
    # GTK's) with futexes that ThreadSanitizer cannot see, so it reports races inside them that
    # are none.
    ctest_args+=(-R '^(PreferencesCacheTest|PreferenceWatcherThread|PropertyListThreads|PlainPropertyList|Application|MainBundle|ProcessType|RunLoop|QuitDeadline|LauncherStartFaults|QuitDeadlineFaultsTest|TestHost|TestHostTest|EngineRunTest|Cases/EngineRunCallSequence|LauncherProcessTest)\.')
    export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"
fi
if [ "${CI:-}" = "true" ]; then
    # CI never passes by leaving out what it could not find: the Qt test engine is built there.
    cmake_args+=(-DZB_WARNINGS_AS_ERRORS=ON -DZB_REQUIRE_QT=ON)
fi

bash "$root/tools/bootstrap.sh"
cmake -S "$root" -B "$build_dir" -G Ninja "${cmake_args[@]}"
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600 "${ctest_args[@]}"
