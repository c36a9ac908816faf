# 32-bit x86 Linux with Debian's cross compiler.  The programs run on this
# processor itself, through the sysroot's own loader and libraries, so the
# real x87 unit is the one under test (qemu-i386 emulates it).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALLIX_TRIPLET i686-linux-gnu)
set(TALLIX_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path
                    /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
