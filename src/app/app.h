// The program: start-up and assembly. Everything fixed about the program's setting (the data
// file's path, the static files' directory, the address and port) lives in app.cpp.
#pragma once

#include <string_view>

namespace orvanta::app {

// How the program is put together. The choices are for the benchmark's own builds: without the
// request-tracing layer, to measure what it costs (bench/untraced_main.cc), and with a call for
// each GET whose file calls went on to the pool (static_files::Settings::left_to_pool), to count
// them (bench/counted_main.cc).
struct Assembly {
  bool trace_requests = true;
  void (*file_calls_left_to_pool)(std::string_view step) = nullptr;
};

// Prepares the process (standard streams that were closed reopened on /dev/null, the broken-pipe
// signal ignored), builds the runtime, installs the console log, loads the store from the data
// file, assembles the application (the API routes, the static file service for every other
// path, the host check around them and the tracing layer outermost), prints the banner, binds
// the listening socket and serves for ever. A failed start-up is reported on standard error and
// ends the process with status 101.
[[noreturn]] void run(const Assembly& assembly = {});

}  // namespace orvanta::app
