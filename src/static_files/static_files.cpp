// The service is a chain of checks, each a small function that answers the request or hands its
// result to the next: method, path, request fields (on the worker); directory, open and metadata,
// conditions, range, small body (the file calls: for a GET on the worker as far as the kernel
// answers them from its caches, the rest in one hop to the pool); then the response (on the
// worker).
#include "static_files/static_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/digits.h"
#include "base/file_kind.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "http/http_date.h"
#include "logging/log.h"
#include "runtime/blocking_pool.h"
#include "static_files/internal/file_calls.h"
#include "static_files/internal/media_types.h"
#include "static_files/internal/path_mapping.h"
#include "static_files/internal/range.h"

namespace orvanta::static_files {
namespace {

using internal::ByteRange;
using internal::RangeOutcome;

constinit logging::EventSite kReadFailed{
    logging::Level::kError, "orvanta::static_files", {"error"}};
constexpr std::string_view kIndexFile = "index.html";
constexpr std::string_view kMultipartRefusal = "Cannot serve multipart range requests";
constexpr std::size_t kChunkSize = http::FileBody::kFileChunkSize;

// What a GET or HEAD asks of the file system, read from the request on the worker.
struct FileQuery {
  bool head = false;
  bool directory_request = false;  // the raw path ends with "/"
  std::string file_path;           // the root joined with the mapped path
  std::optional<std::int64_t> if_unmodified_since;
  std::optional<std::int64_t> if_modified_since;
  std::optional<std::string_view> range;  // a view into the request, which outlives the lookup
};

// The file call a lookup makes next. A GET's lookup makes its calls on the worker with the calls
// that never wait, as far as the kernel's caches answer them; from the first one they cannot
// answer, the pool makes them, without repeating any made before.
enum class Step {
  kStart,
  kStat,            // HEAD: the metadata of the path
  kOpen,            // GET: open the path
  kCheckDirectory,  // GET: the path could not be opened; whether it is a directory
  kFstat,           // GET: the metadata of the open file
  kRead,            // GET: a body of one chunk at most
  kDone,
};

// The call a lookup stands at, for Settings::left_to_pool.
const char* step_name(Step step) {
  switch (step) {
    case Step::kStart:
      return "start";
    case Step::kStat:
      return "stat";
    case Step::kOpen:
      return "open";
    case Step::kCheckDirectory:
      return "directory check";
    case Step::kFstat:
      return "fstat";
    case Step::kRead:
      return "read";
    case Step::kDone:
      return "done";
  }
  return "?";
}

// What the file system answered, and for a ready file what to send; while the lookup runs, where
// it stands.
struct Lookup {
  enum class Kind { kReady, kRedirect, kNotFound, kFailed, kNotModified, kPreconditionFailed };
  Kind kind = Kind::kNotFound;
  Step step = Step::kStart;
  std::string error;       // kFailed: the error's display text
  std::string final_path;  // the file looked up (index.html appended for a directory)
  bool index = false;      // final_path is a directory's index.html
  int open_error = 0;      // kCheckDirectory: why the path could not be opened
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // whole seconds since the epoch
  bool has_range = false;     // a usable Range field was sent
  RangeOutcome range;
  // kReady GET with bytes to send: either all of them read already, or the open file.
  std::string bytes;
  std::size_t bytes_done = 0;  // kRead: how many of `bytes` are read
  bool bytes_read = false;
  UniqueFd fd;
};

// Ends the lookup with `kind`, the file closed.
void finish(Lookup& lookup, Lookup::Kind kind) {
  lookup.kind = kind;
  lookup.step = Step::kDone;
  lookup.fd.reset();
}

void finish_failed(Lookup& lookup, int error_number) {
  // Missing files, files the process may not read and paths through a regular file are all
  // simply not there for a client.
  if (error_number == ENOENT || error_number == EACCES || error_number == EPERM ||
      error_number == ENOTDIR) {
    finish(lookup, Lookup::Kind::kNotFound);
  } else {
    finish(lookup, Lookup::Kind::kFailed);
    lookup.error = os_error_text(error_number);
  }
}

// A FIFO, a device or a socket where a file is looked for: it has no bytes to serve, and reading
// it could wait for ever.
void finish_not_regular(Lookup& lookup, mode_t mode) {
  finish(lookup, Lookup::Kind::kFailed);
  lookup.error = not_a_regular_file_text(mode);
}

// ---- On the worker: method, path and request fields.

bool method_allowed(const http::Request& request) {
  return request.method == "GET" || request.method == "HEAD";
}

// The Range value when it is visible ASCII and tabs only; any other counts as no Range field.
std::optional<std::string_view> usable_range(const http::Request& request) {
  std::optional<std::string_view> value = request.header("range");
  if (!value) return std::nullopt;
  for (char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  return value;
}

// A date field that is UTF-8 and an HTTP date; any other counts as absent.
std::optional<std::int64_t> date_field(const http::Request& request, std::string_view name) {
  std::optional<std::string_view> value = request.header(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return http::parse_http_date(*value);
}

// nullopt when the path is invalid: answered 404 without touching the file system.
std::optional<FileQuery> read_query(const http::Request& request, const std::string& root) {
  std::optional<std::string> relative = internal::map_request_path(request.path);
  if (!relative) return std::nullopt;
  FileQuery query;
  query.head = request.method == "HEAD";
  query.directory_request = request.path.ends_with('/');
  query.file_path = root;
  if (!relative->empty()) {
    query.file_path += '/';
    query.file_path += *relative;
  }
  query.if_unmodified_since = date_field(request, "if-unmodified-since");
  query.if_modified_since = date_field(request, "if-modified-since");
  query.range = usable_range(request);
  return query;
}

// ---- Directory, open and metadata, conditions, range, small body: the file calls.

// Whether a call that never waits failed for want of something in the kernel's caches (EAGAIN),
// or because the kernel or the file system lacks it (ENOSYS; EINVAL or EOPNOTSUPP for its flag):
// then the blocking call is made instead, on the pool.
bool needs_blocking_call(int error_number) {
  return error_number == EAGAIN || error_number == ENOSYS || error_number == EINVAL ||
         error_number == EOPNOTSUPP;
}

// Errors of the walk along a path, which a stat of the same path meets again.
bool path_walk_error(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP ||
         error_number == ENAMETOOLONG;
}

// A directory is served from its index.html when the request path ends with "/" and redirected
// otherwise.
void enter_directory(const FileQuery& query, Lookup& lookup) {
  lookup.fd.reset();
  if (!query.directory_request) return finish(lookup, Lookup::Kind::kRedirect);
  lookup.final_path += '/';
  lookup.final_path += kIndexFile;
  lookup.index = true;
  lookup.step = query.head ? Step::kStat : Step::kOpen;
}

// 412 or 304 when the conditional fields say so; If-Unmodified-Since comes first.
std::optional<Lookup::Kind> check_conditions(const FileQuery& query, std::int64_t modified) {
  if (query.if_unmodified_since) {
    if (*query.if_unmodified_since < modified) return Lookup::Kind::kPreconditionFailed;
  } else if (query.if_modified_since && *query.if_modified_since >= modified) {
    return Lookup::Kind::kNotModified;
  }
  return std::nullopt;
}

// The bytes a GET sends: the whole file or its one range; nothing for a refused range.
std::optional<ByteRange> body_range(const Lookup& lookup) {
  if (!lookup.has_range) {
    if (lookup.size == 0) return std::nullopt;
    return ByteRange{0, lookup.size - 1};
  }
  if (lookup.range.ranges.size() != 1) return std::nullopt;
  return lookup.range.ranges.front();
}

// The metadata of the target (or of its index.html): a directory is entered; a file is checked
// against the conditions and the range. A body that fits in one chunk is read next, and the file
// closed; a larger one is streamed from the open file.
void take_metadata(const FileQuery& query, Lookup& lookup, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    // An index.html that is itself a directory has no bytes to send.
    if (lookup.index) return finish_failed(lookup, EISDIR);
    return enter_directory(query, lookup);
  }
  if (!is_regular_file(status.st_mode)) return finish_not_regular(lookup, status.st_mode);
  lookup.size = static_cast<std::uint64_t>(status.st_size);
  lookup.modified = static_cast<std::int64_t>(status.st_mtime);
  if (std::optional<Lookup::Kind> refusal = check_conditions(query, lookup.modified)) {
    return finish(lookup, *refusal);
  }
  if (query.range) {
    lookup.has_range = true;
    lookup.range = internal::evaluate_range(*query.range, lookup.size);
  }
  lookup.kind = Lookup::Kind::kReady;
  lookup.step = Step::kDone;
  if (query.head) return;
  std::optional<ByteRange> body = body_range(lookup);
  if (!body) {
    lookup.fd.reset();  // nothing of the file is sent
  } else if (body->length() <= kChunkSize) {
    lookup.bytes.resize(static_cast<std::size_t>(body->length()));
    lookup.step = Step::kRead;
  }
}

// Makes the lookup's file calls with `calls` from the step it stands at, to the end: true. With
// the calls that never wait (`cached`), false at a call they could not answer at once; the lookup
// then stands at that call, for the blocking calls to go on from there.
bool run_steps(const FileQuery& query, Lookup& lookup, internal::FileCalls& calls, bool cached) {
  const auto leave_to_pool = [cached](int error_number) {
    return cached && needs_blocking_call(error_number);
  };
  // Takes what a stat or fstat call answered; false when the pool must make the call instead.
  const auto take_status = [&](int result, const struct stat& status) {
    if (result == 0) {
      take_metadata(query, lookup, status);
      return true;
    }
    const int error = errno;
    if (leave_to_pool(error)) return false;
    finish_failed(lookup, error);
    return true;
  };
  while (lookup.step != Step::kDone) {
    switch (lookup.step) {
      case Step::kStart:
        lookup.final_path = query.file_path;
        // No file name can hold a NUL byte; the system calls would stop at it.
        if (query.file_path.find('\0') != std::string::npos) {
          finish(lookup, Lookup::Kind::kFailed);
          lookup.error = "file name contains a NUL byte";
          break;
        }
        lookup.step = query.head ? Step::kStat : Step::kOpen;
        break;
      case Step::kStat: {
        // HEAD reads the metadata alone.
        struct stat status {};
        if (!take_status(calls.stat(lookup.final_path.c_str(), status), status)) return false;
        break;
      }
      case Step::kOpen: {
        // Opening first saves a call for the usual case, a file. The open does not wait (a FIFO
        // without a writer would hold the thread until one came).
        const int fd = retry_on_interrupt([&] { return calls.open(lookup.final_path.c_str()); });
        if (fd >= 0) {
          lookup.fd.reset(fd);
          lookup.step = Step::kFstat;
          break;
        }
        const int error = errno;
        if (leave_to_pool(error)) return false;
        // A path that cannot be opened may still be a directory (unreadable, or no descriptor
        // left), which stat tells; not when the walk along the path failed, which the stat would
        // meet again, nor for an index.html.
        if (lookup.index || path_walk_error(error)) {
          finish_failed(lookup, error);
          break;
        }
        lookup.open_error = error;
        lookup.step = Step::kCheckDirectory;
        break;
      }
      case Step::kCheckDirectory: {
        struct stat status {};
        if (calls.stat(lookup.final_path.c_str(), status) != 0) {
          if (leave_to_pool(errno)) return false;
          finish_failed(lookup, lookup.open_error);
        } else if (!S_ISDIR(status.st_mode)) {
          finish_failed(lookup, lookup.open_error);
        } else {
          enter_directory(query, lookup);
        }
        break;
      }
      case Step::kFstat: {
        struct stat status {};
        if (!take_status(calls.fstat(lookup.fd.get(), status), status)) return false;
        break;
      }
      case Step::kRead: {
        // A short or failed read leaves the streaming to find the end or the error, as it would
        // for a large file.
        const std::uint64_t first = body_range(lookup)->first;
        const std::size_t length = lookup.bytes.size();
        while (lookup.bytes_done < length) {
          const ssize_t got = retry_on_interrupt([&] {
            return calls.read_at(lookup.fd.get(), lookup.bytes.data() + lookup.bytes_done,
                                 length - lookup.bytes_done, first + lookup.bytes_done);
          });
          if (got < 0 && leave_to_pool(errno)) return false;
          if (got <= 0) break;
          lookup.bytes_done += static_cast<std::size_t>(got);
        }
        lookup.step = Step::kDone;
        if (lookup.bytes_done < length) {
          lookup.bytes.clear();
        } else {
          lookup.bytes_read = true;
          lookup.fd.reset();
        }
        break;
      }
      case Step::kDone:
        break;
    }
  }
  return true;
}

// ---- On the worker: the response.

// The request target with "/" appended to its path, the query (also an empty one) and, for an
// absolute-form target, scheme and authority kept. A run of slashes at the start of the path
// counts as one, as the path reached the service.
std::string redirect_location(const http::Request& request) {
  std::string location(request.target.substr(
      0, static_cast<std::size_t>(request.path.data() - request.target.data())));
  std::string_view path = request.path;
  while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.remove_prefix(1);
  location += path;
  location += '/';
  if (request.query) {
    location += '?';
    location += *request.query;
  }
  return location;
}

http::Response ready_response(Lookup& lookup, bool head, runtime::BlockingPool& pool,
                              const Settings& settings) {
  http::Response response;
  response.headers.emplace_back("content-type", internal::media_type_for(lookup.final_path));
  response.headers.emplace_back("accept-ranges", "bytes");
  // A modification time outside what an HTTP date can name is not sent.
  if (lookup.modified >= 0 && lookup.modified <= http::kLastHttpDate) {
    char date[http::kHttpDateSize];
    http::format_http_date(lookup.modified, date);
    response.headers.emplace_back("last-modified", std::string(date, sizeof date));
  }
  const std::string size = decimal(lookup.size);
  std::optional<ByteRange> sent;
  if (!lookup.has_range) {
    response.status = 200;
    response.headers.emplace_back("content-length", size);
    if (lookup.size > 0) sent = ByteRange{0, lookup.size - 1};
  } else if (lookup.range.ranges.size() == 1) {
    const ByteRange& range = lookup.range.ranges.front();
    response.status = 206;
    response.headers.emplace_back(
        "content-range", "bytes " + decimal(range.first) + "-" + decimal(range.last) + "/" + size);
    response.headers.emplace_back("content-length", decimal(range.length()));
    sent = range;
  } else {
    response.status = 416;
    response.headers.emplace_back("content-range", "bytes */" + size);
    if (lookup.range.satisfiable()) response.body = kMultipartRefusal;
  }
  if (head || !sent) return response;
  if (lookup.bytes_read) {
    response.body = std::move(lookup.bytes);
  } else {
    response.file = http::FileBody{std::move(lookup.fd), sent->first, sent->length(), &pool,
                                   settings.zero_copy};
  }
  return response;
}

http::Response respond(Lookup& lookup, const http::Request& request,
                       const http::RequestContext& context, bool head, runtime::BlockingPool& pool,
                       const Settings& settings) {
  switch (lookup.kind) {
    case Lookup::Kind::kReady:
      return ready_response(lookup, head, pool, settings);
    case Lookup::Kind::kRedirect: {
      http::Response response = http::Response::empty(307);
      response.headers.emplace_back("location", redirect_location(request));
      return response;
    }
    case Lookup::Kind::kNotFound:
      return http::Response::empty(404);
    case Lookup::Kind::kFailed:
      ORVANTA_EVENT(kReadFailed, context.span, "Failed to read file").display(lookup.error);
      return http::Response::empty(500);
    case Lookup::Kind::kNotModified:
      return http::Response::empty(304);
    case Lookup::Kind::kPreconditionFailed:
      return http::Response::empty(412);
  }
  return http::Response::empty(500);
}

struct Service {
  std::string root;
  runtime::BlockingPool& pool;
  Settings settings;
  internal::FileCalls& blocking;
  internal::FileCalls* cached;

  asio::awaitable<http::Response> operator()(const http::Request& request,
                                             const http::RequestContext& context,
                                             http::Body&) const {
    if (!method_allowed(request)) {
      http::Response response = http::Response::empty(405);
      response.headers.emplace_back("allow", "GET,HEAD");
      co_return response;
    }
    std::optional<FileQuery> query = read_query(request, root);
    if (!query) co_return http::Response::empty(404);
    Lookup lookup;
    // A HEAD's one stat has no form that never waits: it is made on the pool.
    const bool on_worker = cached != nullptr && !query->head;
    if (!on_worker || !run_steps(*query, lookup, *cached, true)) {
      if (on_worker && settings.left_to_pool != nullptr) {
        settings.left_to_pool(step_name(lookup.step));
      }
      co_await pool.run([&] { run_steps(*query, lookup, blocking, false); });
    }
    co_return respond(lookup, request, context, query->head, pool, settings);
  }
};

}  // namespace

namespace internal {

http::Handler make_service(std::string root, runtime::BlockingPool& pool, Settings settings,
                           FileCalls& blocking, FileCalls* cached) {
  return http::make_handler(Service{std::move(root), pool, settings, blocking, cached});
}

}  // namespace internal

http::Handler make_service(std::string root, runtime::BlockingPool& pool, Settings settings) {
  return internal::make_service(std::move(root), pool, settings, internal::blocking_file_calls(),
                                internal::cached_file_calls());
}

}  // namespace orvanta::static_files
