# Cross build for 64-bit ARM Linux with Clang and Debian's cross C library, C++ headers and
# binutils (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross, binutils-aarch64-linux-gnu).
# Debian's aarch64 cross GCC is not used: it conflicts with the multilib packages the i386
# build needs. The test programs run under qemu-aarch64 with the cross C library as root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zalvo_aarch64_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${zalvo_aarch64_triple})
set(CMAKE_CXX_COMPILER_TARGET ${zalvo_aarch64_triple})
set(CMAKE_FIND_ROOT_PATH /usr/${zalvo_aarch64_triple})
set(CMAKE_LIBRARY_ARCHITECTURE ${zalvo_aarch64_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${zalvo_aarch64_triple})
