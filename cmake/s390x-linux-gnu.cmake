# Linux s390x, the big-endian target, with Debian's cross compiler; the
# programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TALLIX_TRIPLET s390x-linux-gnu)
set(TALLIX_EMULATOR qemu-s390x /usr/s390x-linux-gnu/lib/ld64.so.1 --library-path
                    /usr/s390x-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
