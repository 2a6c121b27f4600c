// The static file service: answers every request that no API route takes, from a directory.
#pragma once

#include <string>

#include "http/blocking_pool.h"
#include "http/message.h"

namespace orvanta::static_files {

// A service for the files below `root`; its file-system calls run on `pool`.
http::Handler make_service(std::string root, http::BlockingPool& pool);

}  // namespace orvanta::static_files
