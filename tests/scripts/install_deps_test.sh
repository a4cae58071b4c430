#!/usr/bin/env bash
# The scripts that install packages, on a machine where some are missing,
# the user is not root and there is no sudo: each must stop with the line to
# run as root, naming what is missing, and call neither sudo nor apt-get.
#   install-deps --package (as scripts/package runs it), with nothing
#       installed: the line holds cmake and file(1), which CPack needs;
#   bundle --unsigned, with everything but patchelf installed, for both
#       amd64 and arm64 as after a cross-build: the line holds patchelf and
#       nothing else;
#   bundle --arch arm64 --unsigned, with dpkg not knowing arm64 yet: the
#       dpkg --add-architecture line; with arm64 known and everything but
#       qt6-base-dev:arm64 installed: the line holds that package only.
set -euo pipefail
source_dir="$1"
shims="$(mktemp -d)"
trap 'rm -rf "$shims"' EXIT

# Only these tools are on PATH: no sudo, whatever the machine has. The
# dpkg-query shim reports installed every package but those in $MISSING
# ("all": none is installed), each for amd64 and arm64, as dpkg-query -W
# prints them: its -f format once per architecture.
cat >"$shims/dpkg-query" <<'SHIM'
#!/bin/sh
for package in $MISSING; do
    [ "$package" = all ] || [ "$package" = "$3" ] && exit 1
done
for arch in amd64 arm64; do
    case $2 in
    *Architecture*) printf 'install ok installed %s\n' "$arch" ;;
    *) printf 'install ok installed' ;;
    esac
done
SHIM
cat >"$shims/dpkg" <<'SHIM'
#!/bin/sh
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) echo "$FOREIGN" ;;
esac
SHIM
printf '#!/bin/sh\necho 1000\n' >"$shims/id"
printf '#!/bin/sh\necho "apt-get must not run" >&2\nexit 99\n' >"$shims/apt-get"
chmod +x "$shims"/*
for tool in grep dirname bash uname; do
    ln -s "$(command -v "$tool")" "$shims/$tool"
done

fail() {
    echo "install_deps_test: $1" >&2
    echo "$output" >&2
    exit 1
}
# CASE: MISSING|FOREIGN ARCHITECTURES|SCRIPT ARGUMENTS|LINE TO RUN AS ROOT|WORDS IT MUST HOLD|ALL IT HOLDS
apt_line='apt-get update && apt-get install -y --no-install-recommends'
for case in "all||install-deps --package|$apt_line|file cmake|" \
    "patchelf||bundle --unsigned|$apt_line|patchelf|patchelf" \
    "||bundle --arch arm64 --unsigned|dpkg --add-architecture arm64 && apt-get update||" \
    "qt6-base-dev:arm64|arm64|bundle --arch arm64 --unsigned|$apt_line|qt6-base-dev:arm64|qt6-base-dev:arm64"; do
    IFS='|' read -r missing foreign command root_line words exactly <<<"$case"
    status=0
    # shellcheck disable=SC2086 # the command's words
    output="$(FOREIGN=$foreign MISSING=$missing PATH="$shims" "$(command -v bash)" "$source_dir"/scripts/$command 2>&1)" || status=$?
    [ "$status" -eq 1 ] || fail "$command: exit code $status, not 1"
    case "$output" in *"sudo: command not found"*) fail "$command: sudo was called" ;; esac
    case "$output" in *"apt-get must not run"*) fail "$command: apt-get was called" ;; esac
    line="$(grep -F "$root_line" <<<"$output")" || fail "$command: no line \"$root_line\" to run as root"
    for word in $words; do
        grep -qw "$word" <<<"$line" || fail "$command: $word is not in the packages: $line"
    done
    [ -z "$exactly" ] || [ "${line##*"$root_line" }" = "$exactly" ] ||
        fail "$command: the line names installed packages too: $line"
done
echo "install_deps_test: ok"
