// The task runtime: worker threads that run connection tasks, each with an io_context of its own,
// the main thread's io_context for the accept loop, a pool of threads for blocking file work, and
// one for the saves of the data file.
#pragma once

#include <cstddef>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <memory>
#include <string>

#include <asio/io_context.hpp>

namespace orvanta::runtime {

// The calling thread's name for reports: "orvanta-worker-N" on the runtime's workers, the
// system's thread name elsewhere.
std::string current_thread_name();

// Gives the memory that the allocator keeps free back to the system, where it keeps it until
// asked (glibc's malloc_trim); elsewhere (Android's allocators return it on their own) nothing.
// Takes the allocator's locks in turn: for a thread that waits for no request.
void release_free_memory();
#if defined(__GLIBC__)
inline constexpr bool kReleasesFreeMemory = true;
#else
inline constexpr bool kReleasesFreeMemory = false;
#endif

class BlockingPool;

class Runtime {
 public:
  // Starts `workers` threads (at least 1), named "orvanta-worker-N" (N from 1), each running its
  // own io_context until the process ends. The destructor, for tests, stops and joins them; the
  // main context must no longer be running by then.
  explicit Runtime(std::size_t workers);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // Run by the main thread (the accept loop lives here).
  asio::io_context& main_context() { return main_; }
  // The worker that takes the next connection, in turn.
  asio::io_context& next_worker();
  // Worker `index`, below worker_count().
  asio::io_context& worker(std::size_t index);
  std::size_t worker_count() const;
  // For the static file service's file-system calls.
  BlockingPool& blocking();
  // For the saves of the data file, which block on the disk for milliseconds (write, flush,
  // rename): two threads, so that the next save may start while the one before closes the file
  // it replaced, and neither waits behind file work of the static files nor holds it up.
  BlockingPool& saving();

 private:
  struct Workers;
  // Declared in this order so that the main context, whose pending accept holds sockets of the
  // workers' contexts, is destroyed before them.
  std::unique_ptr<Workers> workers_;
  asio::io_context main_{1};
};

}  // namespace orvanta::runtime
