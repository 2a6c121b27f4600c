// The static file service: answers every request that no API route takes, from a directory.
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"

namespace orvanta::runtime {
class BlockingPool;
}  // namespace orvanta::runtime

namespace orvanta::static_files {

struct Settings {
  // false: file bodies always go through memory in chunks, as on a system or file without
  // sendfile (the tests take both paths).
  bool zero_copy = true;
  // Called on the worker for each GET whose file calls the kernel's caches could not answer
  // there, with the call they stood at ("open", "fstat", "read", ...), before the pool makes it
  // and the rest. For the benchmark's build that counts them (bench/counted_main.cc); the
  // program has none, and writes nothing for such a GET.
  void (*left_to_pool)(std::string_view step) = nullptr;
};

// A service for the files below `root`, for GET and HEAD: directory requests answered from their
// index.html (or redirected to the path with a "/"), media types by extension, conditional
// requests on the modification time, single byte ranges, every failure a status. A file is read
// in chunks of at most 65536 bytes. The file-system calls run on `pool`, but for those of a GET
// that the kernel answers from its caches without waiting for a device, which the worker makes
// itself where the system offers such calls (Linux 5.12 and later; never in the Android build).
http::Handler make_service(std::string root, runtime::BlockingPool& pool, Settings settings = {});

}  // namespace orvanta::static_files
