#!/usr/bin/env bash
# scripts/bundle-files/cross-ldd must find the libraries the loader finds,
# or the arm64 bundle misses one, or takes the build machine's: on this
# machine's own programs, where ldd can say what the loader does, both must
# name the same file for every library, also for a program whose RUNPATH
# leads to a folder of its own. A program of another processor is refused.
#
#   cross_ldd_test.sh SOURCE_DIR PROGRAM...
set -euo pipefail
source_dir=$1
shift
cross_ldd=$source_dir/scripts/bundle-files/cross-ldd
triplet=$(uname -m)-linux-gnu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# "NAME PATH" of every library, the path without links; the loader itself
# is left out, as ldd prints it without a name.
loaded() { # LDD...
    "$@" | awk '$2 == "=>" { print $1, $3 }' | while read -r name path; do
        [ "$path" = not ] && echo "$name not-found" || echo "$name $(realpath "$path")"
    done | grep -v '^ld-linux' | LC_ALL=C sort
}

status=0
compare() { # CASE FILE
    local expected actual
    expected=$(loaded env -u LD_LIBRARY_PATH ldd "$2")
    actual=$(loaded env -u LD_LIBRARY_PATH "$cross_ldd" "$triplet" "$2")
    if [ -z "$expected" ] || [ "$expected" != "$actual" ]; then
        echo "cross_ldd_test: $1: cross-ldd and ldd disagree on $2:" >&2
        diff <(echo "$expected") <(echo "$actual") | sed -n 's/^</   ldd:       /p; s/^>/   cross-ldd: /p' >&2
        status=1
    fi
}

for program in "$@"; do
    compare "a program as built" "$program"
done

# The first program with the libraries it names itself beside it in lib/,
# found through RUNPATH $ORIGIN/lib as the bundle sets it. The copies have
# no RUNPATH: what they need and the program has loaded already comes from
# lib/ too (the loader takes a name once), the rest from the system.
if command -v patchelf >/dev/null 2>&1; then
    mkdir "$scratch/lib"
    cp "$1" "$scratch/program"
    while read -r name path; do
        cp -L "$path" "$scratch/lib/$name"
    done < <(grep -Fxf <(LC_ALL=C readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p') \
        <(ldd "$1" | awk '$2 == "=>" { print $1 }') | grep -Ev '^(libc|libm|libstdc\+\+|libgcc_s)\.' |
        while read -r name; do ldd "$1" | awk -v name="$name" '$1 == name { print $1, $3 }'; done)
    # shellcheck disable=SC2016 # '$ORIGIN' is the dynamic loader's, not the shell's
    patchelf --set-rpath '$ORIGIN/lib' "$scratch/program"
    compare "a program with a RUNPATH of its own" "$scratch/program"
    grep -q "$scratch/lib/" <(loaded "$cross_ldd" "$triplet" "$scratch/program") ||
        { echo "cross_ldd_test: the library in $scratch/lib was not taken" >&2; status=1; }
else
    echo "cross_ldd_test: no patchelf: the RUNPATH case is not checked"
fi

other=aarch64-linux-gnu
[ "$triplet" != "$other" ] || other=x86_64-linux-gnu
if "$cross_ldd" "$other" "$1" >/dev/null 2>"$scratch/refused"; then
    echo "cross_ldd_test: $1 was taken for a program of $other" >&2
    status=1
elif ! grep -q "is not a" "$scratch/refused"; then
    echo "cross_ldd_test: refusing $1 for $other gave no reason: $(cat "$scratch/refused")" >&2
    status=1
fi

[ "$status" -eq 0 ] && echo "cross_ldd_test: ok"
exit "$status"
