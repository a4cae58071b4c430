# shellcheck shell=bash
# Building the one-file program for another processor on Debian 12 with its
# multiarch toolchain: what scripts/bundle --arch needs and does beyond a
# native build; sourced, not run, after scripts/lib/packages.sh.

# cross_triplet ARCH: prints Debian's multiarch triplet for --arch ARCH, or
# nothing when ARCH is this machine's own (a native build); fails for a
# processor there is no toolchain file for (cmake/TRIPLET.cmake).
cross_triplet() {
    local triplet
    case $1 in
    arm64 | aarch64) triplet=aarch64-linux-gnu ;;
    x86_64 | amd64) triplet=x86_64-linux-gnu ;;
    *) return 1 ;;
    esac
    [ "${triplet%%-*}" != "$(uname -m)" ] || return 0
    [ -f "cmake/$triplet.cmake" ] || return 1
    echo "$triplet"
}

# cross_dpkg_arch TRIPLET: Debian's name of the architecture (arm64).
cross_dpkg_arch() {
    case $1 in
    aarch64-linux-gnu) echo arm64 ;;
    x86_64-linux-gnu) echo amd64 ;;
    esac
}

# cross_prepare CALLER TRIPLET: adds the target's architecture to dpkg and
# installs the cross compiler, the target's development packages and the
# build machine's Qt tools (moc, rcc, uic). As a user without sudo it
# changes nothing, prints the lines to run as root and returns 1.
cross_prepare() {
    local caller=$1 triplet=$2 arch
    arch=$(cross_dpkg_arch "$triplet")
    if ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
        [ "$(dpkg --print-architecture)" != "$arch" ]; then
        local as_root=()
        if [ "$(id -u)" -ne 0 ]; then
            if ! command -v sudo >/dev/null 2>&1; then
                {
                    echo "$caller: dpkg does not know the architecture $arch yet"
                    echo "$caller: not root and no sudo here; as root, run:"
                    echo "    dpkg --add-architecture $arch && apt-get update"
                    echo "$caller: then run this script again."
                } >&2
                return 1
            fi
            as_root=(sudo)
        fi
        echo "$caller: adding the architecture $arch to dpkg" >&2
        "${as_root[@]}" dpkg --add-architecture "$arch" ||
            { echo "$caller: cannot add the architecture $arch (dpkg failed)" >&2; return 1; }
    fi
    # The same libraries as a native build (scripts/install-deps), for the
    # target; liblzma is what the bundled xz needs.
    ensure_packages "$caller" "crossbuild-essential-$arch" qt6-base-dev-tools patchelf \
        "qt6-base-dev:$arch" "libgl-dev:$arch" "libcurl4-openssl-dev:$arch" "libssl-dev:$arch" \
        "libsodium-dev:$arch" "libcpp-httplib-dev:$arch" "qt6-wayland:$arch" "liblzma5:$arch"
}

# cross_xz CALLER TRIPLET FOLDER: unpacks the target's xz into FOLDER and
# prints its path. xz-utils of two architectures cannot be installed side by
# side, so the package is only downloaded.
cross_xz() {
    local caller=$1 arch folder=$3 deb
    arch=$(cross_dpkg_arch "$2")
    rm -rf "$folder"
    mkdir -p "$folder/deb"
    (cd "$folder/deb" && apt-get download -qq "xz-utils:$arch" >/dev/null 2>&1) ||
        { echo "$caller: cannot download xz-utils:$arch (apt-get download failed)" >&2; return 1; }
    deb=$(find "$folder/deb" -name 'xz-utils_*.deb' | head -n 1)
    if [ -z "$deb" ] || ! dpkg-deb -x "$deb" "$folder/root"; then
        echo "$caller: cannot unpack xz-utils:$arch" >&2
        return 1
    fi
    echo "$folder/root/usr/bin/xz"
}

# cross_cmake_options TRIPLET: the options that make CMake cross-build.
cross_cmake_options() {
    echo "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/$1.cmake"
    echo "-DQT_HOST_PATH=/usr"
}
