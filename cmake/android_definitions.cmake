# Compile definitions of the Android builds, in one list that the build and the bionic header
# check (scripts/bionic_check.sh) both take.
#
# ASIO_DISABLE_STD_ALIGNED_ALLOC: libc++ announces aligned allocation (_LIBCPP_HAS_ALIGNED_ALLOC)
# and Asio then calls std::aligned_alloc, which bionic exports only from API level 28. Asio falls
# back to operator new with alignment, which the static C++ runtime provides at every level.
set(ORVANTA_ANDROID_DEFINITIONS ASIO_DISABLE_STD_ALIGNED_ALLOC)

# `cmake -DPRINT_FLAGS=ON -P cmake/android_definitions.cmake` prints them as compiler flags.
if(PRINT_FLAGS)
  list(TRANSFORM ORVANTA_ANDROID_DEFINITIONS PREPEND "-D" OUTPUT_VARIABLE flags)
  list(JOIN flags " " flags)
  message("${flags}")
endif()
