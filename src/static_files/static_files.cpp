// The service is a chain of checks, each a small function that answers the request or hands its
// result to the next: method, path, request fields (on the worker); directory, open and metadata,
// conditions, range, small body (in one hop to the pool); then the response (on the worker).
#include "static_files/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/file_kind.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "http/http_date.h"
#include "logging/log.h"
#include "runtime/blocking_pool.h"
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

// What the file system answered, and for a ready file what to send.
struct Lookup {
  enum class Kind { kReady, kRedirect, kNotFound, kFailed, kNotModified, kPreconditionFailed };
  Kind kind = Kind::kNotFound;
  std::string error;       // kFailed: the error's display text
  std::string final_path;  // kReady: the file served (index.html appended for a directory)
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // whole seconds since the epoch
  bool has_range = false;     // a usable Range field was sent
  RangeOutcome range;
  // kReady GET with bytes to send: either all of them read already, or the open file.
  std::string bytes;
  bool bytes_read = false;
  UniqueFd fd;
};

Lookup failed(int error_number) {
  Lookup lookup;
  // Missing files, files the process may not read and paths through a regular file are all
  // simply not there for a client.
  if (error_number == ENOENT || error_number == EACCES || error_number == EPERM ||
      error_number == ENOTDIR) {
    lookup.kind = Lookup::Kind::kNotFound;
  } else {
    lookup.kind = Lookup::Kind::kFailed;
    lookup.error = os_error_text(error_number);
  }
  return lookup;
}

// A FIFO, a device or a socket where a file is looked for: it has no bytes to serve, and reading
// it could wait for ever.
Lookup not_regular(mode_t mode) {
  Lookup lookup;
  lookup.kind = Lookup::Kind::kFailed;
  lookup.error = not_a_regular_file_text(mode);
  return lookup;
}

Lookup of_kind(Lookup::Kind kind) {
  Lookup lookup;
  lookup.kind = kind;
  return lookup;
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

// ---- On the pool: directory, open and metadata, conditions, range, small body.

int open_for_reading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// The target file opened (GET) or its metadata read (HEAD). A directory is served from its
// index.html when the request path ends with "/" and redirected otherwise.
Lookup open_target(const FileQuery& query) {
  Lookup lookup;
  lookup.final_path = query.file_path;
  // No file name can hold a NUL byte; the system calls would stop at it.
  if (query.file_path.find('\0') != std::string::npos) {
    lookup.kind = Lookup::Kind::kFailed;
    lookup.error = "file name contains a NUL byte";
    return lookup;
  }
  struct stat status {};
  bool directory = false;
  if (query.head) {
    if (::stat(lookup.final_path.c_str(), &status) != 0) return failed(errno);
    directory = S_ISDIR(status.st_mode);
  } else {
    // Opening first saves a call for the usual case, a file; a path that cannot be opened may
    // still be a directory (unreadable, or no descriptor left), which stat tells. The open does
    // not wait (a FIFO without a writer would hold this thread until one came).
    lookup.fd.reset(retry_on_interrupt([&] { return open_for_reading(lookup.final_path); }));
    if (!lookup.fd.valid()) {
      const int open_error = errno;
      if (::stat(lookup.final_path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return failed(open_error);
      }
      directory = true;
    } else {
      if (::fstat(lookup.fd.get(), &status) != 0) return failed(errno);
      directory = S_ISDIR(status.st_mode);
    }
  }

  if (directory) {
    lookup.fd.reset();
    if (!query.directory_request) return of_kind(Lookup::Kind::kRedirect);
    lookup.final_path += '/';
    lookup.final_path += kIndexFile;
    if (query.head) {
      if (::stat(lookup.final_path.c_str(), &status) != 0) return failed(errno);
    } else {
      lookup.fd.reset(retry_on_interrupt([&] { return open_for_reading(lookup.final_path); }));
      if (!lookup.fd.valid() || ::fstat(lookup.fd.get(), &status) != 0) return failed(errno);
    }
    // An index.html that is itself a directory has no bytes to send.
    if (S_ISDIR(status.st_mode)) return failed(EISDIR);
  }
  if (!is_regular_file(status.st_mode)) return not_regular(status.st_mode);
  lookup.kind = Lookup::Kind::kReady;
  lookup.size = static_cast<std::uint64_t>(status.st_size);
  lookup.modified = static_cast<std::int64_t>(status.st_mtime);
  return lookup;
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

// A body that fits in one chunk is read here, in the same hop as the open, and the file closed;
// a larger one is streamed from the open file. A short or failed read leaves the streaming to
// find the end or the error, as it would for a large file.
void read_small_body(Lookup& lookup) {
  std::optional<ByteRange> range = body_range(lookup);
  if (!range || range->length() > kChunkSize) return;
  const auto length = static_cast<std::size_t>(range->length());
  lookup.bytes.resize(length);
  std::size_t total = 0;
  while (total < length) {
    const ssize_t got = retry_on_interrupt([&] {
      return ::pread(lookup.fd.get(), lookup.bytes.data() + total, length - total,
                     static_cast<off_t>(range->first + total));
    });
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (total < length) {
    lookup.bytes.clear();
    return;
  }
  lookup.bytes_read = true;
  lookup.fd.reset();
}

Lookup look_up(const FileQuery& query) {
  Lookup lookup = open_target(query);
  if (lookup.kind != Lookup::Kind::kReady) return lookup;
  if (std::optional<Lookup::Kind> refusal = check_conditions(query, lookup.modified)) {
    return of_kind(*refusal);
  }
  if (query.range) {
    lookup.has_range = true;
    lookup.range = internal::evaluate_range(*query.range, lookup.size);
  }
  if (!query.head) {
    if (body_range(lookup)) {
      read_small_body(lookup);
    } else {
      lookup.fd.reset();  // nothing of the file is sent
    }
  }
  return lookup;
}

// ---- On the worker: the response.

std::string decimal(std::uint64_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 digits hold any 64-bit value
  return std::string(digits, end);
}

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

  asio::awaitable<http::Response> serve(const http::Request& request,
                                        const http::RequestContext& context) const {
    if (!method_allowed(request)) {
      http::Response response = http::Response::empty(405);
      response.headers.emplace_back("allow", "GET,HEAD");
      co_return response;
    }
    std::optional<FileQuery> query = read_query(request, root);
    if (!query) co_return http::Response::empty(404);
    Lookup lookup = co_await pool.run([&query] { return look_up(*query); });
    co_return respond(lookup, request, context, query->head, pool, settings);
  }
};

}  // namespace

http::Handler make_service(std::string root, runtime::BlockingPool& pool, Settings settings) {
  auto service = std::make_shared<const Service>(Service{std::move(root), pool, settings});
  return [service](const http::Request& request, http::RequestContext& context, http::Body&) {
    return service->serve(request, context);
  };
}

}  // namespace orvanta::static_files
