// Where the file calls of a request are made: on the worker with the calls that never wait, as far
// as they answer, then on the pool from the call they could not answer. Whichever way, the
// response is the one the pool alone gives, byte for byte, and no call is made twice but the one
// refused.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/joining_thread.h"
#include "base/testing/case_trace.h"
#include "base/testing/temp_dir.h"
#include "http/server.h"
#include "http/testing/http_client.h"
#include "runtime/runtime.h"
#include "static_files/internal/file_calls.h"

namespace orvanta::static_files {
namespace {

namespace fs = std::filesystem;
using internal::FileCalls;

constexpr std::int64_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// One call as a recorder saw it.
struct Call {
  std::string name;  // "open", "stat", "fstat" or "read"
  long result = 0;
  int error = 0;  // errno when result is -1
  std::uint64_t offset = 0;
  std::string thread;
};

std::string describe(const std::vector<Call>& calls) {
  std::string text;
  for (const Call& call : calls) {
    text += call.name;
    if (call.name == "read") text += '@' + std::to_string(call.offset);
    text += '=' + std::to_string(call.result);
    if (call.result < 0) text += " errno " + std::to_string(call.error);
    text += " on ";
    text += call.thread;
    text += "; ";
  }
  return text;
}

// Passes each call on to another set of calls and records it; a call of a given number, or every
// call of a given name, may be refused with an error instead, and reads may be cut short.
class Recorder final : public FileCalls {
 public:
  explicit Recorder(FileCalls& inner) : inner_(&inner) {}

  void set_inner(FileCalls& inner) { inner_ = &inner; }
  // The call numbered `number` (from 0, since the last reset()) fails with `error`.
  void refuse_call(int number, int error) {
    std::lock_guard guard(lock_);
    refused_number_ = number;
    refused_error_ = error;
  }
  // Every call named `name` fails with `error`.
  void refuse_every(std::string name, int error) {
    std::lock_guard guard(lock_);
    refused_name_ = std::move(name);
    refused_error_ = error;
  }
  // Reads hand over at most `bytes` bytes.
  void limit_reads(std::size_t bytes) { read_limit_ = bytes; }
  void reset() {
    std::lock_guard guard(lock_);
    calls_.clear();
    refused_number_ = -1;
    refused_name_.clear();
    read_limit_ = 0;
  }
  std::vector<Call> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }

  int open(const char* path) override {
    return static_cast<int>(record("open", 0, [&] { return inner_.load()->open(path); }));
  }
  int stat(const char* path, struct stat& status) override {
    return static_cast<int>(record("stat", 0, [&] { return inner_.load()->stat(path, status); }));
  }
  int fstat(int fd, struct stat& status) override {
    return static_cast<int>(record("fstat", 0, [&] { return inner_.load()->fstat(fd, status); }));
  }
  ssize_t read_at(int fd, char* out, std::size_t count, std::uint64_t offset) override {
    if (read_limit_ != 0) count = std::min(count, read_limit_.load());
    return record("read", offset, [&] { return inner_.load()->read_at(fd, out, count, offset); });
  }

 private:
  template <class Make>
  long record(const char* name, std::uint64_t offset, Make make) {
    std::lock_guard guard(lock_);
    Call call{name, 0, 0, offset, runtime::current_thread_name()};
    if (static_cast<int>(calls_.size()) == refused_number_ || refused_name_ == name) {
      call.result = -1;
      call.error = refused_error_;
    } else {
      call.result = static_cast<long>(make());
      call.error = call.result < 0 ? errno : 0;
    }
    calls_.push_back(call);
    errno = call.error;
    return call.result;
  }

  std::atomic<FileCalls*> inner_;
  mutable std::mutex lock_;
  std::vector<Call> calls_;
  int refused_number_ = -1;
  std::string refused_name_;
  int refused_error_ = 0;
  std::atomic<std::size_t> read_limit_{0};
};

// What a worker has on a system where every call is answered from the caches: the blocking
// calls, but stat, which has no such form.
class StandInCachedCalls final : public FileCalls {
 public:
  int open(const char* path) override { return internal::blocking_file_calls().open(path); }
  int stat(const char* /*path*/, struct stat& /*status*/) override {
    errno = EAGAIN;
    return -1;
  }
  int fstat(int fd, struct stat& status) override {
    return internal::blocking_file_calls().fstat(fd, status);
  }
  ssize_t read_at(int fd, char* out, std::size_t count, std::uint64_t offset) override {
    return internal::blocking_file_calls().read_at(fd, out, count, offset);
  }
};

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 % 251);
  return text;
}

struct Case {
  int line;
  std::string request;  // method, target and fields, without the last empty line
};

// Whole files, ranges, HEAD, conditions, directories, and each kind of failure.
const Case kCases[] = {
    {__LINE__, "GET /index.html"},
    {__LINE__, "GET /index.html\r\nrange: bytes=10-99"},
    {__LINE__, "GET /index.html\r\nrange: bytes=-5"},
    {__LINE__, "GET /index.html\r\nrange: bytes=0-4,10-14"},
    {__LINE__, "GET /index.html\r\nrange: bytes=5000-"},
    {__LINE__, "HEAD /index.html"},
    {__LINE__, "HEAD /docs/"},
    {__LINE__, "HEAD /docs"},
    {__LINE__, "GET /index.html\r\nif-modified-since: Sun, 06 Nov 1994 08:49:37 GMT"},
    {__LINE__, "GET /index.html\r\nif-modified-since: Sun, 06 Nov 1994 08:49:36 GMT"},
    {__LINE__, "GET /index.html\r\nif-unmodified-since: Sun, 06 Nov 1994 08:49:36 GMT"},
    {__LINE__, "GET /big.bin"},
    {__LINE__, "GET /big.bin\r\nrange: bytes=100-199"},
    {__LINE__, "GET /big.bin\r\nrange: bytes=-70000"},
    {__LINE__, "GET /empty.txt"},
    {__LINE__, "GET /linked.html"},
    {__LINE__, "GET /docs"},
    {__LINE__, "GET /docs?x=1"},
    {__LINE__, "GET /docs/"},
    {__LINE__, "GET /nodir/"},
    {__LINE__, "GET /deep/"},
    {__LINE__, "GET /missing.html"},
    {__LINE__, "GET /a/b"},
    {__LINE__, "GET /loop-a"},
    {__LINE__, "HEAD /loop-a"},
    {__LINE__, "GET /pipe"},
    {__LINE__, "GET /" + std::string(300, 'n')},
    {__LINE__, "GET /index.html%00"},
};

class CachedCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    put("index.html", pattern(2048));
    put("big.bin", pattern(200000));
    put("empty.txt", "");
    put("docs/index.html", "docs");
    put("nodir/other.txt", "x");
    put("a", "a regular file");
    fs::create_directories(root() / "deep" / "index.html");
    fs::create_symlink("index.html", root() / "linked.html");
    fs::create_symlink("loop-b", root() / "loop-a");
    fs::create_symlink("loop-a", root() / "loop-b");
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0644), 0);

    reference_port_ = listen(
        internal::make_service(root().string(), runtime_.blocking(), {}, reference_pool_, nullptr));
    port_ =
        listen(internal::make_service(root().string(), runtime_.blocking(), {}, pool_, &worker_));
    main_ = JoiningThread([this] { runtime_.main_context().run(); });
  }

  void TearDown() override {
    runtime_.main_context().stop();
    main_ = JoiningThread();
  }

  fs::path root() const { return fs::path(dir_.path()) / "static"; }

  void put(const std::string& name, const std::string& contents) {
    const fs::path path = root() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    const timespec times[2] = {{kModified, 0}, {kModified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::uint16_t listen(http::Handler service) {
    auto listener = http::bind_listener(runtime_, "127.0.0.1", 0);
    EXPECT_TRUE(listener.ok());
    const std::uint16_t port = listener->local_endpoint().port();
    http::start_accepting(runtime_, std::move(listener).value(), std::move(service));
    return port;
  }

  // The whole response, its date masked.
  static std::string ask(std::uint16_t port, const std::string& request) {
    const http_client::HttpResponse response =
        http_client::exchange(port, request + " HTTP/1.1\r\nconnection: close\r\n\r\n");
    return http_client::mask_dates(response.head) + response.body;
  }

  // The response and the calls of the pool alone, which the other server must match.
  std::string ask_reference(const std::string& request, std::vector<Call>& calls) {
    reference_pool_.reset();
    std::string response = ask(reference_port_, request);
    calls = reference_pool_.calls();
    return response;
  }

  std::string ask_subject(const std::string& request) {
    worker_.reset();
    pool_.reset();
    return ask(port_, request);
  }

  // Whether `request` is answered with `response` and no call on the pool, in one of a few
  // tries: the kernel's walk of a path in its caches gives up (EAGAIN) when something it relies
  // on changes meanwhile, such as the system's mounts (another process making a namespace).
  bool answered_on_worker(const std::string& request, const std::string& response) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (ask_subject(request) == response && pool_.calls().empty()) return true;
    }
    ADD_FAILURE() << "worker: " << describe(worker_.calls())
                  << "\npool: " << describe(pool_.calls());
    return false;
  }

  // The calls on the worker, then those on the pool, are the calls the pool alone makes; a call
  // the worker's calls refused is the last one there, and the first one the pool makes again.
  void expect_split(const std::vector<Call>& reference) const {
    std::vector<Call> worker = worker_.calls();
    const std::vector<Call> pool = pool_.calls();
    const std::string seen = "worker: " + describe(worker) + "\npool: " + describe(pool) +
                             "\nthe pool alone: " + describe(reference);
    for (const Call& call : worker) EXPECT_TRUE(call.thread.starts_with("orvanta-worker")) << seen;
    for (const Call& call : pool) EXPECT_EQ(call.thread, "orvanta-pool") << seen;
    if (!pool.empty() && !worker.empty()) {
      EXPECT_EQ(worker.back().result, -1) << seen;
      EXPECT_EQ(worker.back().name, pool.front().name) << seen;
      worker.pop_back();
    }
    std::vector<std::string> names;
    for (const Call& call : worker) names.push_back(call.name);
    for (const Call& call : pool) names.push_back(call.name);
    std::vector<std::string> expected;
    for (const Call& call : reference) expected.push_back(call.name);
    EXPECT_EQ(names, expected) << seen;
  }

  TempDir dir_;
  runtime::Runtime runtime_{2};
  Recorder reference_pool_{internal::blocking_file_calls()};
  Recorder pool_{internal::blocking_file_calls()};
  StandInCachedCalls stand_in_;
  Recorder worker_{stand_in_};
  std::uint16_t reference_port_ = 0;
  std::uint16_t port_ = 0;
  JoiningThread main_;
};

TEST_F(CachedCalls, TheKernelsCallsAnswerAsThePoolDoes) {
  FileCalls* cached = internal::cached_file_calls();
  if (cached == nullptr) GTEST_SKIP() << "this system offers no openat2 with RESOLVE_CACHED";
  worker_.set_inner(*cached);
  for (const Case& c : kCases) {
    const CaseTrace trace(c.line, c.request);
    std::vector<Call> reference;
    const std::string expected = ask_reference(c.request, reference);
    EXPECT_EQ(ask_subject(c.request), expected);
    expect_split(reference);
  }
  // A file just written is in the caches: its GET makes its three calls on the worker alone.
  std::vector<Call> reference;
  ASSERT_TRUE(answered_on_worker("GET /index.html", ask_reference("GET /index.html", reference)));
  EXPECT_EQ(worker_.calls().size(), 3u) << describe(worker_.calls());
}

TEST_F(CachedCalls, ACallThatWouldWaitIsMadeOnThePoolFromThere) {
  for (const Case& c : kCases) {
    std::vector<Call> reference;
    const std::string expected = ask_reference(c.request, reference);
    ask_subject(c.request);
    const std::size_t calls = worker_.calls().size();
    for (std::size_t refused = 0; refused < calls; ++refused) {
      const CaseTrace trace(c.line, c.request + ", call " + std::to_string(refused) + " refused");
      worker_.reset();
      pool_.reset();
      worker_.refuse_call(static_cast<int>(refused), EAGAIN);
      EXPECT_EQ(ask(port_, c.request), expected);
      expect_split(reference);
      EXPECT_FALSE(pool_.calls().empty());
    }
  }
}

TEST_F(CachedCalls, APageCacheThatHoldsPartOfTheBodyLeavesTheRestToThePool) {
  // The worker's reads stop after 100 bytes, then find the next page missing.
  worker_.reset();
  pool_.reset();
  worker_.limit_reads(100);
  worker_.refuse_call(3, EAGAIN);
  const std::string response = ask(port_, "GET /index.html");
  EXPECT_TRUE(response.ends_with("\r\n\r\n" + pattern(2048)));
  const std::vector<Call> worker = worker_.calls();
  const std::vector<Call> pool = pool_.calls();
  ASSERT_EQ(worker.size(), 4u) << describe(worker);
  EXPECT_EQ(worker[2].result, 100) << describe(worker);
  EXPECT_EQ(worker[3].offset, 100u) << describe(worker);
  ASSERT_EQ(pool.size(), 1u) << describe(pool);
  EXPECT_EQ(pool[0].name, "read");
  EXPECT_EQ(pool[0].offset, 100u);
  EXPECT_EQ(pool[0].result, 2048 - 100);
}

TEST_F(CachedCalls, AKernelWithoutTheCallsServesEverythingThroughThePool) {
  // No openat2 at all, or one without RESOLVE_CACHED.
  for (int error : {ENOSYS, EINVAL}) {
    for (const Case& c : kCases) {
      const CaseTrace trace(c.line, c.request + ", errno " + std::to_string(error));
      std::vector<Call> reference;
      const std::string expected = ask_reference(c.request, reference);
      worker_.reset();
      pool_.reset();
      worker_.refuse_every("open", error);
      EXPECT_EQ(ask(port_, c.request), expected);
      const std::vector<Call> worker = worker_.calls();
      // HEAD and a name that cannot be a file's never reach the worker's calls; a GET tries one
      // open there.
      EXPECT_LE(worker.size(), 1u) << describe(worker);
      expect_split(reference);
    }
  }
}

// Whether any page of the file at `path` is in the page cache.
bool any_page_cached(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return true;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return true;
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident((size + static_cast<std::size_t>(page) - 1) /
                                      static_cast<std::size_t>(page));
  bool any = ::mincore(map, size, resident.data()) != 0;
  for (unsigned char flags : resident) any = any || (flags & 1) != 0;
  ::munmap(map, size);
  return any;
}

TEST_F(CachedCalls, AFileWhosePagesAreNotCachedIsReadOnThePool) {
  FileCalls* cached = internal::cached_file_calls();
  if (cached == nullptr) GTEST_SKIP() << "this system offers no openat2 with RESOLVE_CACHED";
  worker_.set_inner(*cached);
  const std::string body = pattern(40000);
  put("cold.bin", body);
  const std::string path = (root() / "cold.bin").string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fsync(fd), 0);  // dirty pages are not dropped
  ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  ::close(fd);
  if (any_page_cached(path)) GTEST_SKIP() << "this file system keeps the file's pages";

  const std::string response = ask_subject("GET /cold.bin");
  EXPECT_TRUE(response.ends_with("\r\n\r\n" + body));
  const std::vector<Call> worker = worker_.calls();
  const std::vector<Call> pool = pool_.calls();
  ASSERT_EQ(worker.size(), 3u) << describe(worker);
  EXPECT_EQ(worker[2].name, "read");
  EXPECT_EQ(worker[2].error, EAGAIN) << describe(worker);
  ASSERT_FALSE(pool.empty());
  EXPECT_EQ(pool[0].name, "read") << describe(pool);
  EXPECT_EQ(pool[0].offset, 0u);
  // Read once, the file is in the page cache again and answered on the worker.
  EXPECT_TRUE(answered_on_worker("GET /cold.bin", response));
}

}  // namespace
}  // namespace orvanta::static_files
