# Linux ARM64 with Debian's cross compiler; the programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TALLIX_TRIPLET aarch64-linux-gnu)
set(TALLIX_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
