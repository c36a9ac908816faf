# Linux s390x, the big-endian target, with Debian's cross compiler; the
# programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TALLIX_TRIPLET s390x-linux-gnu)
set(TALLIX_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
