# Linux ARM64 with Debian's cross compiler; the programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TALLIX_TRIPLET aarch64-linux-gnu)
set(TALLIX_EMULATOR qemu-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 --library-path
                    /usr/aarch64-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
