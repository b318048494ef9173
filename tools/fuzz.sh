#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ in ./build-fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#   tools/fuzz.sh --smoke                      every harness from its seed corpus (fuzz/corpus/)
#                                              and its saved findings (fuzz/findings/), then a
#                                              fixed number of runs with a fixed seed: the set
#                                              takes a few minutes at most (CI runs it)
#   tools/fuzz.sh --long SECONDS [HARNESS...]  each harness (default: all) for SECONDS, going on
#                                              after a finding; ZB_FUZZ_JOBS harnesses at a time
#                                              (default 6); the grown corpus is kept in
#                                              build-fuzz/corpus/, crash inputs go to
#                                              build-fuzz/findings/<harness>/
# Exit status: 0 when every harness holds (or fails only as KNOWN_FAILURES below expects),
# 1 when one fails otherwise, 2 for a usage error. Logs: build-fuzz/logs/<harness>.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build-fuzz"

harnesses=(
    base64_fuzzer string_numbers_fuzzer string_replace_fuzzer wide_text_fuzzer
    wide_text_c_locale_fuzzer record_text_fuzzer plist_xml_fuzzer plist_binary_fuzzer
    registry_file_fuzzer bundle_info_fuzzer path_library_fuzzer plist_plain_fuzzer
)

# Faults found and not mended yet, each as "harness|pattern of its report (grep -E)|note". A
# harness that fails with a matching report counts as an expected failure; one that passes is
# reported, so that its entry can go once the mend is merged.
KNOWN_FAILURES=(
)

usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
    exit 2
}

mode="${1:-}"
case "$mode" in
--smoke) shift ;;
--long)
    [ $# -ge 2 ] || usage
    seconds="$2"
    [[ "$seconds" =~ ^[0-9]+$ ]] || usage
    shift 2
    if [ $# -gt 0 ]; then
        harnesses=("$@")
    fi
    ;;
*) usage ;;
esac

bash "$root/tools/bootstrap.sh" --fuzz
cmake_args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DZB_BUILD_FUZZERS=ON -DZB_BUILD_TESTS=OFF -DZB_BUILD_BENCHMARKS=OFF
            -DZB_BUILD_LAUNCHER=OFF -DZB_BUILD_TOOLS=OFF)
if [ "${CI:-}" = "true" ]; then
    cmake_args+=(-DZB_WARNINGS_AS_ERRORS=ON)
fi
cmake -S "$root" -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target "${harnesses[@]}"

# The harnesses' scratch folders go to a memory file system where there is one (the preferences
# harness replaces a file, with fsync, for every input), inside one folder of this run that goes
# at the end: a harness that crashes leaves its own behind.
scratch_base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch_base=/dev/shm
fi
TMPDIR="$(mktemp -d "$scratch_base/zb-fuzz.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$build_dir/logs"

known_failure() { # harness -> "pattern|note" or nothing
    local entry
    for entry in "${KNOWN_FAILURES[@]}"; do
        if [ "${entry%%|*}" = "$1" ]; then
            echo "${entry#*|}"
            return
        fi
    done
}

run_harness() { # harness
    local harness="$1" log="$build_dir/logs/$1.log" seeds="$root/fuzz/corpus/$1"
    if [ "$mode" = "--smoke" ]; then
        # New inputs go to a throw-away folder, never into the tree's seeds.
        local scratch="$build_dir/smoke/$harness"
        rm -rf "$scratch" && mkdir -p "$scratch"
        # The saved findings run with the seeds, before any mutation: a fault that comes back shows.
        local inputs=("$seeds")
        if [ -d "$root/fuzz/findings/$harness" ]; then
            inputs+=("$root/fuzz/findings/$harness")
        fi
        "$build_dir/fuzz/$harness" -seed=1 -runs=100000 -max_total_time=60 -timeout=25 \
            -artifact_prefix="$scratch/" "$scratch" "${inputs[@]}" >"$log" 2>&1
    else
        local corpus="$build_dir/corpus/$harness" findings="$build_dir/findings/$harness"
        mkdir -p "$corpus" "$findings"
        "$build_dir/fuzz/$harness" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
            -max_total_time="$seconds" -timeout=25 -artifact_prefix="$findings/" \
            "$corpus" "$seeds" >"$log" 2>&1
    fi
}

# Judges one finished harness from its exit status and log; prints one line, returns 1 for an
# unexpected failure.
judge() { # harness status
    local harness="$1" status="$2" log="$build_dir/logs/$1.log" known pattern note
    known="$(known_failure "$harness")"
    pattern="${known%%|*}"
    note="${known#*|}"
    if [ "$mode" = "--long" ]; then
        # Fork mode keeps the workers' reports to itself: each saved input is run again for
        # the line that says what broke.
        local executions input report unexpected=0
        executions="$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')"
        echo "$harness: ${executions:-0} executions," \
            "$(find "$build_dir/findings/$harness" -type f | wc -l) inputs in build-fuzz/findings/$harness/"
        local findings=()
        while IFS= read -r -d '' input; do
            report="$(timeout 60 "$build_dir/fuzz/$harness" "$input" 2>&1 || true)"
            if [ -n "$known" ] && grep -qE "$pattern" <<<"$report"; then
                findings+=("known: $note")
            else
                unexpected=1
                findings+=("$(grep -m1 -oE 'property does not hold: .*|SUMMARY: .*' <<<"$report" ||
                    echo "does not fail when run again: $(basename "$input")")")
            fi
        done < <(find "$build_dir/findings/$harness" -type f -print0)
        if [ ${#findings[@]} -ne 0 ]; then
            printf '%s\n' "${findings[@]}" | sort | uniq -c | sed 's/^/    /'
        fi
        return "$unexpected"
    fi
    if [ "$status" -eq 0 ]; then
        echo "$harness: holds ($(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#') runs)"
        if [ -n "$known" ]; then
            echo "    note: its known failure did not show in this run ($note)"
        fi
        return 0
    fi
    if [ -n "$known" ] && grep -qE "$pattern" "$log"; then
        echo "$harness: fails as expected until mended: $note"
        return 0
    fi
    echo "$harness: FAILED (exit status $status), see build-fuzz/logs/$harness.log:" >&2
    grep -E 'property does not hold|ERROR|SUMMARY|^ +#[0-9]+ ' "$log" | head -20 >&2
    return 1
}

jobs_at_once="${ZB_FUZZ_JOBS:-6}"
[ "$mode" = "--smoke" ] && jobs_at_once=1
declare -A pids=()
failed=0
wait_for() { # harness
    local status=0
    wait "${pids[$1]}" || status=$?
    judge "$1" "$status" || failed=1
}
running=()
for harness in "${harnesses[@]}"; do
    if [ ! -x "$build_dir/fuzz/$harness" ]; then
        echo "no such harness: $harness" >&2
        exit 2
    fi
    run_harness "$harness" &
    pids[$harness]=$!
    running+=("$harness")
    if [ ${#running[@]} -ge "$jobs_at_once" ]; then
        wait_for "${running[0]}"
        running=("${running[@]:1}")
    fi
done
for harness in "${running[@]}"; do
    wait_for "$harness"
done
exit "$failed"
