#!/usr/bin/env bash
# scripts/check-layers on scratch trees: each with one include that breaks a
# floor must fail and name the file, the line and the rule; a tree that keeps
# to its floors, and this very tree, must pass.
set -euo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# A tree where every floor includes what it may, and tests/ anything.
make_clean_tree() { # ROOT
    mkdir -p "$1"/{base,components,platform,transfer,engine,app,tests/support}
    printf '#pragma once\n#include <string>\n' >"$1/base/text.h"
    printf '#include "base/text.h"\n#include "components/sha1.h"\n' >"$1/components/sha1.cpp"
    printf '#include "base/text.h"\n#include "downloader_version.h"\n' >"$1/platform/settings.cpp"
    printf '#include "platform/settings.h"\n#include "components/sha1.h"\n' >"$1/transfer/download_url.h"
    printf '#include "transfer/download_url.h"\n#include "base/text.h"\n' >"$1/engine/thread_downloads.cpp"
    printf '#include "console/silent_mode.h"\n#include "engine/ini_reader.h"\n' >"$1/app/main.cpp"
    printf '#include "app/main_window.h"\n#include "publish/x.h"\n' >"$1/tests/support/any.cpp"
}

fail() {
    echo "check_layers_test: $1" >&2
    echo "$output" >&2
    exit 1
}

make_clean_tree "$scratch/clean"
output=$("$source_dir/scripts/check-layers" "$scratch/clean" 2>&1) || fail "a clean tree failed"
output=$("$source_dir/scripts/check-layers" 2>&1) || fail "this tree breaks its floors"

# CASE: FILE|INCLUDE|WORDS THE OUTPUT MUST HOLD (the include goes on line 3)
cases=(
    'components/file_blocks.cpp|platform/file_handles.h|components/file_blocks.cpp:3: #include "platform/file_handles.h" goes sideways to platform/; components/ may include base only'
    'base/text.cpp|engine/x.h|base/text.cpp:3: #include "engine/x.h" goes up a floor to engine/; base/ may include nothing of ours'
    'console/silent_mode.cpp|app/main_window.h|console/silent_mode.cpp:3: #include "app/main_window.h" goes up a floor to app/'
    'publish/info_file_writer.h|console/texts.h|publish/info_file_writer.h:3: #include "console/texts.h" goes sideways to console/'
    'engine/safe_path.cpp|tests/support/scratch_folder.h|engine/safe_path.cpp:3: #include "tests/support/scratch_folder.h" goes into tests/'
    'transfer/url_text.in|engine/y.h|transfer/url_text.in:3: #include "engine/y.h" goes up a floor to engine/'
)
for case in "${cases[@]}"; do
    IFS='|' read -r file include words <<<"$case"
    tree="$scratch/${file//\//_}"
    make_clean_tree "$tree"
    mkdir -p "$(dirname "$tree/$file")"
    printf '// one bad include\n#include <vector>\n  #  include "%s"\n' "$include" >"$tree/$file"
    status=0
    output=$("$source_dir/scripts/check-layers" "$tree" 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "$file including $include: exit $status, not 1"
    [[ $output == *"$words"* ]] || fail "$file including $include: the output does not say: $words"
    [ "$(grep -c '^check-layers: .*:[0-9]*: ' <<<"$output")" -eq 1 ] ||
        fail "$file including $include: not exactly one offence named"
done
echo "check_layers_test: every case passed"
