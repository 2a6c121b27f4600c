# Static AArch64 Linux build with Debian's cross compiler (g++-aarch64-linux-gnu). The binaries
# are linked statically against glibc, so qemu-user runs them without an AArch64 sysroot and
# without a binfmt registration: CTest and gtest_discover_tests start them under the emulator.
#
# Such a binary runs on AArch64 Linux machines (and under `adb shell`), but not inside an Android
# terminal app on Android 8 or later: on Android the NDK build (preset android-arm64) is the one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Look for libraries, headers and packages of the target only: the host's x86-64 GoogleTest must
# not be picked up. Programs are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ORVANTA_QEMU_AARCH64 qemu-aarch64-static)
if(ORVANTA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVANTA_QEMU_AARCH64}")
else()
  message(WARNING "qemu-aarch64-static not found (Debian package qemu-user-static): the tests "
                  "cannot run on this machine")
endif()
