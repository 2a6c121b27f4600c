// How the static file service sends file bodies, and what it tells of the file calls it leaves
// to the pool.
#pragma once

#include <string_view>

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

}  // namespace orvanta::static_files
