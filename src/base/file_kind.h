// The kind of a file by its mode, for telling people why a file that should be a regular one is
// refused.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvanta {

// Whether `mode` (st_mode) is that of a regular file.
bool is_regular_file(mode_t mode);

// "a FIFO, not a regular file", "a character device, not a regular file", ...
std::string not_a_regular_file_text(mode_t mode);

}  // namespace orvanta
