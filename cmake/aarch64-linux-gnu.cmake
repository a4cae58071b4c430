# Cross-builds for 64-bit ARM on Debian with its multiarch toolchain
# (crossbuild-essential-arm64) and the :arm64 development packages, as
# scripts/bundle --arch arm64 does. Qt's moc, rcc and uic are the build
# machine's: give -DQT_HOST_PATH=/usr (qt6-base-dev-tools).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian puts the target's libraries beside the build machine's, under
# /usr/lib/aarch64-linux-gnu: the root stays /, and the compiler's library
# architecture sends every search there first.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Programs run on the build machine; libraries and headers are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must read the arm64 .pc files only, or it hands the build
# machine's libraries to the linker.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
