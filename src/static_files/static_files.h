// The static file service: answers every request that no API route takes, from a directory.
#pragma once

#include <string>

#include "http/message.h"
#include "static_files/settings.h"

namespace orvanta::runtime {
class BlockingPool;
}  // namespace orvanta::runtime

namespace orvanta::static_files {

// A service for the files below `root`, for GET and HEAD: directory requests answered from their
// index.html (or redirected to the path with a "/"), media types by extension, conditional
// requests on the modification time, single byte ranges, every failure a status. A file is read
// in chunks of at most 65536 bytes. The file-system calls run on `pool`, but for those of a GET
// that the kernel answers from its caches without waiting for a device, which the worker makes
// itself where the system offers such calls (Linux 5.12 and later; never in the Android build).
http::Handler make_service(std::string root, runtime::BlockingPool& pool, Settings settings = {});

}  // namespace orvanta::static_files
