# Linux ARM64 with Debian's cross compiler; the programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TALLIX_TRIPLET aarch64-linux-gnu)
set(TALLIX_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
set(TALLIX_DEBIAN_ARCH arm64)
# Debian 12's qemu-aarch64 leaves the child of a fork() in a dynamically
# linked program spinning for good on current kernels (a forked child that
# only calls _exit never ends), so the tests that fork are left out here;
# the native and the other emulated builds run them.
set(TALLIX_EMULATOR_CANNOT_FORK ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
