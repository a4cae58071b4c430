# shellcheck shell=bash disable=SC2034 # emulation_failure is read by the scripts that source this
# Running programs of another processor on this machine for
# scripts/bundle-check --arch: a binfmt_misc entry that hands them to
# qemu-user-static, made for one check and removed after, and a Debian root
# of that processor made with debootstrap --foreign. Sourced, not run.

emulation_entry=""          # the binfmt_misc entry this shell made
emulation_failure=""        # why emulation_start could not
emulation_mounted_binfmt="" # whether this shell mounted binfmt_misc

# emulation_header ARCH: the magic and mask of ARCH's ELF header, as qemu's
# own binfmt configuration matches it (the mask leaves out the ABI version
# and the low bit of the type, so that programs and libraries both match).
emulation_header() {
    case $1 in
    aarch64)
        printf '%s\n' '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
        printf '%s\n' '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
        ;;
    *) return 1 ;;
    esac
}

# emulation_start ARCH: registers qemu-ARCH-static for ARCH's programs.
# The entry has the F flag: the kernel opens the emulator now, so that it
# works inside a root that has no copy of it. Returns 1 with the reason in
# $emulation_failure when emulation cannot be set up here. Not to be run in
# $(...): emulation_stop must find the entry in this shell's variables.
emulation_start() {
    local arch=$1 binfmt=/proc/sys/fs/binfmt_misc emulator
    emulator=/usr/bin/qemu-$arch-static
    [ -x "$emulator" ] || { emulation_failure="$emulator is missing (Debian package qemu-user-static)"; return 1; }
    if [ ! -e "$binfmt/register" ]; then
        local error
        error=$(mount -t binfmt_misc binfmt_misc "$binfmt" 2>&1) ||
            { emulation_failure="cannot mount binfmt_misc on $binfmt: ${error##*: }"; return 1; }
        emulation_mounted_binfmt=yes
    fi
    [ -w "$binfmt/register" ] || { emulation_failure="$binfmt/register cannot be written here"; return 1; }
    [ "$(cat "$binfmt/status" 2>/dev/null)" = enabled ] || { emulation_failure="binfmt_misc is disabled on this machine"; return 1; }
    local name=downloader-check-$arch magic mask
    # A check that was killed may have left its entry.
    [ ! -e "$binfmt/$name" ] || echo -1 >"$binfmt/$name" 2>/dev/null || true
    { read -r magic && read -r mask; } < <(emulation_header "$arch") ||
        { emulation_failure="no binfmt_misc header for $arch"; return 1; }
    printf ':%s:M::%s:%s:%s:F\n' "$name" "$magic" "$mask" "$emulator" >"$binfmt/register" 2>/dev/null ||
        { emulation_failure="the kernel refused the binfmt_misc entry for $emulator"; return 1; }
    emulation_entry=$binfmt/$name
}

# Removes what emulation_start made; safe to call more than once.
emulation_stop() {
    if [ -n "$emulation_entry" ] && [ -e "$emulation_entry" ]; then
        echo -1 >"$emulation_entry" 2>/dev/null || true
    fi
    emulation_entry=""
    if [ -n "$emulation_mounted_binfmt" ]; then
        umount /proc/sys/fs/binfmt_misc 2>/dev/null || true
        emulation_mounted_binfmt=""
    fi
}

# emulation_debootstrap ARCH SUITE ROOT MIRROR LOG: a minbase root of
# another processor: debootstrap unpacks it here and finishes it inside,
# under the emulator.
emulation_debootstrap() {
    local arch=$1 suite=$2 root=$3 mirror=$4 log=$5 dpkg_arch
    case $arch in
    aarch64) dpkg_arch=arm64 ;;
    *) dpkg_arch=$arch ;;
    esac
    debootstrap --foreign --arch="$dpkg_arch" --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1 &&
        chroot "$root" /debootstrap/debootstrap --second-stage >>"$log" 2>&1
}
