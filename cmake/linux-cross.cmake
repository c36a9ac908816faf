# Shared by the Linux cross toolchain files: Debian's cross compiler for
# TALLIX_TRIPLET, its sysroot under /usr/TRIPLET, and the emulator that runs
# the built programs (set by the including file as TALLIX_EMULATOR).  The
# emulator runs the sysroot's own loader, which loads the program and its
# libraries from the sysroot: qemu's -L would do the same, but it also bends
# every absolute path the program opens that exists in the sysroot ("/"
# among them) to the sysroot's copy, and a run as root walks its DATA path
# from "/".
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TALLIX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TALLIX_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TALLIX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLIX_EMULATOR})
