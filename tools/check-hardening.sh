#!/usr/bin/env bash
# Reads the hardening of ELF programs and shared objects from the files themselves (readelf, of
# binutils), as Debian's hardening flags leave it:
#   - full RELRO: a GNU_RELRO segment, and immediate binding (BIND_NOW, or the NOW flag);
#   - the strong stack protector: the file calls __stack_chk_fail;
#   - _FORTIFY_SOURCE: the file calls checked functions (__memcpy_chk, __snprintf_chk, ...);
#   - a program is position-independent: of type DYN, with an interpreter (a shared object has
#     none and needs no PIE).
#   tools/check-hardening.sh PATH...   each PATH a file or a folder searched for ELF files
# Prints "PATH: what is missing" for each file that lacks something, and exits with status 1
# when one does (2 for a PATH that does not exist or holds no ELF file); files that are not ELF
# (scripts, static archives, data) are passed over.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: tools/check-hardening.sh PATH..." >&2
    exit 2
fi

files=()
for path in "$@"; do
    if [ ! -e "$path" ]; then
        echo "check-hardening: $path does not exist" >&2
        exit 2
    fi
    while IFS= read -r -d '' file; do
        if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
            files+=("$file")
        fi
    done < <(find "$path" -type f -print0)
done
if [ ${#files[@]} -eq 0 ]; then
    echo "check-hardening: no ELF file in $*" >&2
    exit 2
fi

status=0
for file in "${files[@]}"; do
    missing=()
    header="$(readelf -hW "$file" 2>/dev/null)" || {
        echo "$file: readelf cannot read it"
        status=1
        continue
    }
    segments="$(readelf -lW "$file" 2>/dev/null)"
    dynamic="$(readelf -dW "$file" 2>/dev/null)"
    symbols="$(readelf --dyn-syms -W "$file" 2>/dev/null)"
    type="$(sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p' <<<"$header")"
    case "$type" in
        REL) continue ;; # an object file, not linked yet
        EXEC) missing+=("PIE (a program of type EXEC)") ;;
    esac
    grep -q 'GNU_RELRO' <<<"$segments" || missing+=("RELRO (no GNU_RELRO segment)")
    grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[: ]NOW' <<<"$dynamic" ||
        missing+=("immediate binding (no BIND_NOW)")
    grep -q ' __stack_chk_fail' <<<"$symbols" ||
        missing+=("stack protector (no __stack_chk_fail)")
    grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
        missing+=("fortified functions (no __*_chk)")
    if [ ${#missing[@]} -gt 0 ]; then
        line="$file: no ${missing[0]}"
        for item in "${missing[@]:1}"; do
            line+="; no $item"
        done
        echo "$line"
        status=1
    fi
done
exit "$status"
