# Cross-compiles for 64-bit ARM Linux with Debian's cross tool chain and the arm64 builds of
# the libraries from multiarch (tools/setup --cross installs both):
#   cmake -S . -B build/release-aarch64 -DCMAKE_TOOLCHAIN_FILE=packaging/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian 12 has no prefixed pkg-config for arm64; the host's reads the arm64 .pc files alone.
# The header-only libraries (toml++, CLI11, nlohmann-json) serve every architecture.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
