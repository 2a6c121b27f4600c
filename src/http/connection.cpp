#include "http/internal/connection.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "base/mapped_buffer.h"
#include "base/unique_fd.h"
#include "http/internal/chunked.h"
#include "http/internal/date_cache.h"
#include "http/internal/error_text.h"
#include "http/internal/reactor_read.h"
#include "http/internal/request_parser.h"
#include "http/internal/response_writer.h"
#include "runtime/blocking_pool.h"

namespace orvanta::http::internal {
namespace {

using asio::ip::tcp;

constexpr std::size_t kInitialBufferSize = 8192;
// An answer ready within this time after the request came is written without looking at the
// socket again: an end of the stream arriving meanwhile is no later than one arriving between
// that look and the write would be.
constexpr auto kQuickAnswer = std::chrono::microseconds(20);
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";

// How a run of sendfile calls ended.
enum class FileSendStop { kDone, kSocketFull, kFileEnded, kUnsupported, kFailed };

struct FileSendProgress {
  std::uint64_t sent = 0;
  FileSendStop stop = FileSendStop::kDone;
};

// Sends `remaining` bytes of `file_fd` from `offset` to the non-blocking `socket_fd`, in pieces
// of at most FileBody::kFileChunkSize, until all are sent or the socket takes no more. Blocks on
// the disk: runs on the pool.
FileSendProgress send_file_pieces(int socket_fd, int file_fd, std::uint64_t offset,
                                  std::uint64_t remaining) {
  FileSendProgress progress;
  while (remaining > 0) {
    auto position = static_cast<off_t>(offset);
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, FileBody::kFileChunkSize));
    const ssize_t sent = ::sendfile(socket_fd, file_fd, &position, piece);
    if (sent > 0) {
      const auto count = static_cast<std::uint64_t>(sent);
      progress.sent += count;
      offset += count;
      remaining -= count;
      continue;
    }
    if (sent == 0) {
      progress.stop = FileSendStop::kFileEnded;
      return progress;
    }
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
        progress.stop = FileSendStop::kSocketFull;
        return progress;
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
        progress.stop = FileSendStop::kUnsupported;
        return progress;
      default:
        progress.stop = FileSendStop::kFailed;
        return progress;
    }
  }
  return progress;
}

// Reads up to `count` bytes at `offset`, fewer only at the end of the file; -1 when reading
// fails. Blocks on the disk: runs on the pool.
ssize_t read_file_at(int fd, char* out, std::size_t count, std::uint64_t offset) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = retry_on_interrupt([&] {
      return ::pread(fd, out + total, count - total, static_cast<off_t>(offset + total));
    });
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

// The arrays of a gathered write: the pieces and where they lie. Mapped from the system when a
// connection first needs them and given back when it ends, so that after a burst of long
// responses they do not stay resident with the allocator.
struct GatherArrays {
  static constexpr std::size_t kMaxPieces = 1024;  // IOV_MAX on Linux and Android
  std::array<std::string_view, kMaxPieces> pieces;
  std::array<iovec, kMaxPieces> places;
};
// Nothing to destroy: dropping the memory that holds them ends them.
static_assert(std::is_trivially_destructible_v<GatherArrays>);

// One gathered send of `pieces` to the non-blocking socket, without waiting; drops what went out
// from the front of `pieces` (a piece sent in part keeps its rest). False when the send failed; a
// full socket is no failure.
bool send_some(int socket_fd, std::span<iovec>& pieces) {
  msghdr message{};
  message.msg_iov = pieces.data();
  message.msg_iovlen = pieces.size();
  const ssize_t sent = retry_on_interrupt(
      [&] { return ::sendmsg(socket_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
  if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  auto done = static_cast<std::size_t>(sent);
  std::size_t first = 0;
  while (first < pieces.size() && done >= pieces[first].iov_len) {
    done -= pieces[first].iov_len;
    ++first;
  }
  pieces = pieces.subspan(first);
  if (done > 0) {
    pieces[0].iov_base = static_cast<char*>(pieces[0].iov_base) + done;
    pieces[0].iov_len -= done;
  }
  return true;
}

// The bytes read from the socket and not used yet. They start at 8192 bytes of room, grow when a
// request head fills them, up to the head limit, and when a body read fills them: a fast sender
// then gets larger reads.
class ReadBuffer {
 public:
  ReadBuffer() : storage_(kInitialBufferSize) {}

  std::string_view data() const {
    return std::string_view(storage_.data() + begin_, end_ - begin_);
  }
  std::size_t size() const { return end_ - begin_; }

  void consume(std::size_t count) {
    begin_ += count;
    if (begin_ == end_) begin_ = end_ = 0;
  }

  // Free room after the data: the data is moved to the front when that makes room; when it
  // fills the whole storage, the storage grows, up to kMaxHeadBytes. Empty only when the data
  // already fills kMaxHeadBytes, which the head parser refuses before another read.
  asio::mutable_buffer room() {
    if (end_ == storage_.size() && begin_ > 0) {
      std::copy(storage_.begin() + static_cast<std::ptrdiff_t>(begin_),
                storage_.begin() + static_cast<std::ptrdiff_t>(end_), storage_.begin());
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == storage_.size()) grow();
    return asio::buffer(storage_.data() + end_, storage_.size() - end_);
  }

  // `count` bytes were read into room(); `filled` tells that they took all of it.
  void commit(std::size_t count, bool filled) {
    end_ += count;
    if (filled && begin_ == 0) grow();
  }

 private:
  void grow() {
    if (storage_.size() < kMaxHeadBytes) {
      storage_.resize(std::min(storage_.size() * 2, kMaxHeadBytes));
    }
  }

  std::vector<char> storage_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

class Connection;

// The body of the request being handled, read through the connection's buffer.
class RequestBody final : public Body {
 public:
  RequestBody(Connection& connection, const HeadInfo& info);

  bool empty() const override { return empty_; }
  std::optional<std::uint64_t> length() const override {
    if (framing_ != BodyFraming::kLength) return std::nullopt;
    return length_;
  }
  asio::awaitable<Result<std::size_t, std::string>> read_some(std::string& out,
                                                              std::size_t max) override {
    return read(&out, max);
  }

  // Reads and drops the rest of the body; false when that fails.
  asio::awaitable<bool> discard();

  // From now on no interim response is written.
  void start_response() { response_started_ = true; }

  // The peer sent "Expect: 100-continue" and is waiting for the interim response, which was
  // never written: whether the body follows is unknown, so the connection cannot be reused.
  bool continue_withheld() const { return expects_continue_ && !continue_sent_ && !ended_; }
  // The body's framing broke or the transport failed: the connection cannot be reused.
  bool failed() const { return !error_.empty(); }
  bool ended() const { return ended_; }

 private:
  // Reads into `*out` (dropped when null), at most `max` bytes; 0 at the end of the body.
  asio::awaitable<Result<std::size_t, std::string>> read(std::string* out, std::size_t max);

  Connection& connection_;
  BodyFraming framing_;
  std::uint64_t length_;     // for kLength
  std::uint64_t remaining_;  // for kLength
  ChunkedDecoder chunked_;
  bool empty_;
  bool expects_continue_;
  bool continue_sent_ = false;
  bool response_started_ = false;
  bool ended_;
  std::string error_;  // set once the body failed; every later read fails with it
};

class Connection {
 public:
  Connection(tcp::socket socket, Handler app) : socket_(std::move(socket)), app_(std::move(app)) {}

  asio::awaitable<void> run();

 private:
  friend class RequestBody;

  // Reads what the socket holds now into the buffer, without waiting; `error` for kFailed.
  ReadNow read_now(std::error_code& error);
  // Reads at least one byte into the buffer, waiting for the socket when it holds none; an error
  // (the end of the stream included) otherwise. The reads are the reactor's (see ReactorSocket).
  asio::awaitable<std::error_code> read_more();
  // Reads until the bytes rule the HTTP/2 preface in or out; false when the connection is to be
  // closed (a full preface, a read error, or the end of the stream before the bytes make a head
  // the parser can answer).
  asio::awaitable<bool> detect_http1();
  // Writes the response; whether the connection may carry another request.
  asio::awaitable<bool> write_response(Response& response, const Exchange& exchange);
  asio::awaitable<bool> write_stream(BodyStream& stream, const ResponsePlan& plan);
  asio::awaitable<bool> write_gathered(BodyStream& stream, const ResponsePlan& plan);
  asio::awaitable<bool> write_file(FileBody& file, const ResponsePlan& plan);
  asio::awaitable<bool> write_memory_file(int file_fd, const ResponsePlan& plan);
  // Writes up to 8 buffers: one gathered send right away, since the socket takes a whole
  // response almost always, and then no wait and no completion to dispatch are needed.
  asio::awaitable<bool> write(std::span<const asio::const_buffer> buffers);
  // Sends every byte of `pieces`, waiting for the socket to drain whenever it is full; moves the
  // pieces' starts past what went out.
  asio::awaitable<bool> send_all(std::span<iovec> pieces);
  // Writes `data` telling the system that more follows at once (MSG_MORE), so that a response
  // head leaves in one segment with the first bytes sent after it.
  asio::awaitable<bool> write_with_more(std::string_view data);

  ReactorSocket socket_;
  Handler app_;
  ReadBuffer buffer_;
  RequestParser parser_;
  // The head of the request being handled, copied out of `buffer_` (which the body is read
  // through) so that the views in `request_` stay valid; reused from request to request.
  std::string head_storage_;
  Request request_;
  std::string head_out_;    // the response head being written
  std::string chunk_line_;  // the size line of the chunk being written
  std::string file_chunk_;  // a file's chunk on its way through memory, when it cannot go direct
  // The arrays of gathered writes, in memory of their own, once a gathered write needed them.
  MappedBuffer gather_memory_;
  GatherArrays* gather_ = nullptr;
  // The version of the last request, for the status line of an automatic error response.
  Version last_version_ = Version::kHttp11;
  // A read saw the end of the stream: nothing more will come.
  bool peer_ended_ = false;
};

RequestBody::RequestBody(Connection& connection, const HeadInfo& info)
    : connection_(connection),
      framing_(info.framing),
      length_(info.content_length),
      remaining_(info.content_length),
      empty_(info.framing == BodyFraming::kNone ||
             (info.framing == BodyFraming::kLength && info.content_length == 0)),
      expects_continue_(info.expect_continue && info.version == Version::kHttp11 && !empty_),
      ended_(empty_) {}

asio::awaitable<Result<std::size_t, std::string>> RequestBody::read(std::string* out,
                                                                    std::size_t max) {
  if (!error_.empty()) co_return fail(error_);
  if (ended_ || max == 0) co_return std::size_t{0};
  if (expects_continue_ && !continue_sent_ && !response_started_) {
    continue_sent_ = true;
    std::array<asio::const_buffer, 1> buffers{asio::buffer(kContinue)};
    if (!co_await connection_.write(buffers)) {
      error_ = "error writing the interim response";
      co_return fail(error_);
    }
  }
  ReadBuffer& buffer = connection_.buffer_;
  for (;;) {
    if (buffer.size() > 0) {
      switch (framing_) {
        case BodyFraming::kNone:
          break;
        case BodyFraming::kLength: {
          std::size_t take = std::min(buffer.size(), max);
          if (remaining_ < take) take = static_cast<std::size_t>(remaining_);
          if (out != nullptr) out->append(buffer.data().substr(0, take));
          buffer.consume(take);
          remaining_ -= take;
          ended_ = remaining_ == 0;
          co_return take;
        }
        case BodyFraming::kChunked: {
          auto progress = chunked_.decode(buffer.data(), out, max);
          if (!progress) {
            error_ = std::move(progress).error();
            co_return fail(error_);
          }
          buffer.consume(progress->consumed);
          ended_ = chunked_.finished();
          if (progress->produced > 0 || ended_) co_return progress->produced;
          break;  // all of the buffer was framing: read on
        }
      }
    }
    std::error_code error = co_await connection_.read_more();
    if (error) {
      error_ = error == asio::error::eof
                   ? std::string("connection closed before the request body was complete")
                   : "error reading the request body: " + describe(error);
      co_return fail(error_);
    }
  }
}

asio::awaitable<bool> RequestBody::discard() {
  while (!ended_) {
    auto result = co_await read(nullptr, SIZE_MAX);
    if (!result) co_return false;
  }
  co_return true;
}

ReadNow Connection::read_now(std::error_code& error) {
  if (peer_ended_) return ReadNow::kEnd;
  asio::mutable_buffer room = buffer_.room();
  auto* const base = static_cast<char*>(room.data());
  const std::size_t size = room.size();
  // Two reads in one call: the second, into the room's last byte, finds at once whether the
  // stream has ended after the bytes that came (0 bytes), whether more came (1), or neither
  // (EAGAIN: the socket is empty). A peer that ends its side after a request is thus known
  // without a read of its own.
  std::array<iovec, 2> parts{iovec{base, size - 1}, iovec{base + size - 1, 1}};
  std::array<mmsghdr, 2> reads{};
  for (std::size_t i = 0; i < 2; ++i) {
    reads[i].msg_hdr.msg_iov = &parts[i];
    reads[i].msg_hdr.msg_iovlen = 1;
  }
  const int done = retry_on_interrupt([&] {
    return ::recvmmsg(socket_.native_handle(), reads.data(), size > 1 ? 2 : 1, MSG_DONTWAIT,
                      nullptr);
  });
  if (done < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadNow::kNothing;
    error = std::error_code(errno, std::system_category());
    return ReadNow::kFailed;
  }
  std::size_t count = reads[0].msg_len;
  if (count == 0) {
    peer_ended_ = true;
    return ReadNow::kEnd;
  }
  ReadNow found = ReadNow::kData;
  if (done == 1) {
    found = ReadNow::kEmptied;  // the second read found nothing more
  } else if (reads[1].msg_len == 0) {
    peer_ended_ = true;
    found = ReadNow::kEmptied;
  } else {
    base[count++] = base[size - 1];  // the byte the second read took follows the first's
  }
  buffer_.commit(count, count == size);
  return found;
}

asio::awaitable<std::error_code> Connection::read_more() {
  // After the end no read is made: the reactor would wait for news that never come.
  if (peer_ended_) co_return asio::error::eof;
  auto read = [this](std::error_code& error) { return read_now(error); };
  co_return co_await socket_.read_when_ready(read);
}

asio::awaitable<bool> Connection::detect_http1() {
  for (;;) {
    std::string_view data = buffer_.data();
    std::size_t compared = std::min(data.size(), kHttp2Preface.size());
    if (data.substr(0, compared) != kHttp2Preface.substr(0, compared)) co_return true;
    if (compared == kHttp2Preface.size()) co_return false;
    std::error_code error = co_await read_more();
    if (error == asio::error::eof) {
      // The peer has ended its side while the bytes still matched the preface. Nothing more will
      // come, and the socket does not report the end a second time (its readiness is
      // edge-triggered), so the request cycle must not wait for more: the bytes are served only
      // when they already make a complete or a malformed head, else the connection ends here.
      parser_.reset();
      co_return buffer_.size() > 0 && parser_.feed(buffer_.data()) != ParseStatus::kNeedMore;
    }
    if (error) co_return false;
  }
}

asio::awaitable<bool> Connection::write(std::span<const asio::const_buffer> buffers) {
  constexpr std::size_t kMaxPieces = 8;  // no caller writes more
  if (buffers.size() > kMaxPieces) co_return false;
  std::array<iovec, kMaxPieces> storage;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    storage[i] = iovec{const_cast<void*>(buffers[i].data()), buffers[i].size()};
  }
  std::span<iovec> pieces(storage.data(), buffers.size());
  if (!send_some(socket_.native_handle(), pieces)) co_return false;
  if (pieces.empty()) co_return true;
  co_return co_await send_all(pieces);
}

asio::awaitable<bool> Connection::send_all(std::span<iovec> pieces) {
  while (!pieces.empty()) {
    if (!send_some(socket_.native_handle(), pieces)) co_return false;
    if (pieces.empty()) break;
    std::error_code error;
    co_await socket_.async_wait(tcp::socket::wait_write,
                                asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return false;
  }
  co_return true;
}

asio::awaitable<bool> Connection::write_response(Response& response, const Exchange& exchange) {
  ResponsePlan plan = write_response_head(response, exchange, http_date_now(), head_out_);
  switch (plan.body) {
    case BodyPlan::kNone: {
      std::array<asio::const_buffer, 1> buffers{asio::buffer(head_out_)};
      if (!co_await write(buffers)) co_return false;
      co_return plan.keep_alive;
    }
    case BodyPlan::kBytes: {
      std::array<asio::const_buffer, 2> buffers{asio::buffer(head_out_),
                                                asio::buffer(response.body)};
      if (!co_await write(buffers)) co_return false;
      co_return plan.keep_alive;
    }
    case BodyPlan::kStreamSized:
      if (const int file = response.stream->memory_file(); file >= 0) {
        co_return co_await write_memory_file(file, plan);
      }
      if (response.stream->gathers()) {
        if (gather_ == nullptr) {
          // Without memory for them the stream's bytes go through next() instead.
          gather_memory_ = MappedBuffer::try_map(sizeof(GatherArrays));
          if (!gather_memory_.empty()) gather_ = new (gather_memory_.data()) GatherArrays;
        }
        if (gather_ != nullptr) co_return co_await write_gathered(*response.stream, plan);
      }
      [[fallthrough]];
    case BodyPlan::kStreamChunked:
    case BodyPlan::kStreamRaw:
      co_return co_await write_stream(*response.stream, plan);
    case BodyPlan::kFile:
      co_return co_await write_file(*response.file, plan);
  }
  co_return false;
}

asio::awaitable<bool> Connection::write_with_more(std::string_view data) {
  const ssize_t sent = retry_on_interrupt([&] {
    return ::send(socket_.native_handle(), data.data(), data.size(), MSG_MORE | MSG_DONTWAIT);
  });
  if (sent < 0 && errno != EAGAIN) co_return false;
  if (sent > 0) data.remove_prefix(static_cast<std::size_t>(sent));
  if (data.empty()) co_return true;
  std::array<asio::const_buffer, 1> rest{asio::buffer(data)};
  co_return co_await write(rest);
}

// The file's bytes go from the page cache to the socket on a pool thread; when the socket is full
// the worker waits for it to drain, so neither the disk nor a slow reader holds a worker. Where
// the system refuses sendfile for the file, the chunks go through memory instead, one at a time.
asio::awaitable<bool> Connection::write_file(FileBody& file, const ResponsePlan& plan) {
  if (!co_await write_with_more(head_out_)) co_return false;
  const int socket_fd = socket_.native_handle();
  const int file_fd = file.fd.get();
  std::uint64_t offset = file.offset;
  std::uint64_t remaining = plan.length;
  bool zero_copy = file.zero_copy;
  while (remaining > 0) {
    if (zero_copy) {
      const FileSendProgress progress = co_await file.pool->run(
          [&] { return send_file_pieces(socket_fd, file_fd, offset, remaining); });
      offset += progress.sent;
      remaining -= progress.sent;
      switch (progress.stop) {
        case FileSendStop::kDone:
          break;
        case FileSendStop::kSocketFull: {
          std::error_code error;
          co_await socket_.async_wait(tcp::socket::wait_write,
                                      asio::redirect_error(asio::use_awaitable, error));
          if (error) co_return false;
          break;
        }
        case FileSendStop::kUnsupported:
          if (offset != file.offset) co_return false;
          zero_copy = false;
          break;
        case FileSendStop::kFileEnded:
        case FileSendStop::kFailed:
          co_return false;
      }
      continue;
    }
    file_chunk_.resize(FileBody::kFileChunkSize);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, FileBody::kFileChunkSize));
    const ssize_t got = co_await file.pool->run(
        [&] { return read_file_at(file_fd, file_chunk_.data(), want, offset); });
    if (got <= 0) co_return false;
    const auto count = static_cast<std::size_t>(got);
    std::array<asio::const_buffer, 1> buffers{asio::buffer(file_chunk_.data(), count)};
    if (!co_await write(buffers)) co_return false;
    offset += count;
    remaining -= count;
  }
  co_return plan.keep_alive;
}

// The head goes out first, told that more follows; then the file's bytes from its start, sent by
// the kernel from the file's pages without a copy. A sendfile that took less than was asked
// filled the socket: the connection waits for it to drain (the wait looks at the socket anew, so
// room made meanwhile is not missed) rather than make a call that finds it full.
asio::awaitable<bool> Connection::write_memory_file(int file_fd, const ResponsePlan& plan) {
  if (!co_await write_with_more(head_out_)) co_return false;
  const int socket_fd = socket_.native_handle();
  off_t offset = 0;
  std::uint64_t remaining = plan.length;
  while (remaining > 0) {
    const ssize_t sent =
        ::sendfile(socket_fd, file_fd, &offset, static_cast<std::size_t>(remaining));
    if (sent > 0) {
      remaining -= static_cast<std::uint64_t>(sent);
      if (remaining == 0) break;
    } else if (sent == 0) {
      co_return false;  // the file is shorter than the head announced
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN) {
      co_return false;
    }
    std::error_code error;
    co_await socket_.async_wait(tcp::socket::wait_write,
                                asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return false;
  }
  co_return plan.keep_alive;
}

// The head and the stream's pieces go out in gathered writes of up to kMaxPieces pieces each,
// straight from where the pieces lie. A stream that yields more or fewer bytes than the length
// the head announced ends the response there and the connection closes.
asio::awaitable<bool> Connection::write_gathered(BodyStream& stream, const ResponsePlan& plan) {
  std::span<std::string_view> pieces = gather_->pieces;
  std::span<iovec> places = gather_->places;
  std::uint64_t remaining = plan.length;
  bool head_written = false;
  for (;;) {
    std::size_t count = 0;
    if (!head_written) pieces[count++] = head_out_;
    head_written = true;
    const std::size_t got = stream.next_pieces(pieces.subspan(count));
    bool complete = got == 0 && remaining == 0;
    bool overlong = false;
    for (std::size_t i = count; i < count + got; ++i) {
      if (pieces[i].size() > remaining) {
        pieces[i] = pieces[i].substr(0, static_cast<std::size_t>(remaining));
        overlong = true;
      }
      remaining -= pieces[i].size();
    }
    count += got;
    for (std::size_t i = 0; i < count; ++i) {
      places[i] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
    }
    if (!co_await send_all(places.first(count))) co_return false;
    if (overlong) co_return false;
    if (got == 0) co_return complete&& plan.keep_alive;
  }
}

// The head goes out with the first chunk, in one write; every chunk after it in one write of its
// own, framing included. A stream that fails, or yields more or fewer bytes than the length the
// head announced, ends the response there and the connection closes.
asio::awaitable<bool> Connection::write_stream(BodyStream& stream, const ResponsePlan& plan) {
  bool head_written = false;
  std::uint64_t remaining = plan.length;
  for (;;) {
    auto next = co_await stream.next();
    std::span<const char> data;
    if (next) data = *next;
    std::array<asio::const_buffer, 4> buffers;
    std::size_t count = 0;
    if (!head_written) buffers[count++] = asio::buffer(head_out_);
    head_written = true;
    if (!next || data.empty()) {
      bool complete = next.ok() && (plan.body != BodyPlan::kStreamSized || remaining == 0);
      if (complete && plan.body == BodyPlan::kStreamChunked) {
        buffers[count++] = asio::buffer(kLastChunk);
      }
      if (!co_await write(std::span(buffers.data(), count))) co_return false;
      co_return complete&& plan.keep_alive;
    }
    bool overlong = false;
    if (plan.body == BodyPlan::kStreamSized && data.size() > remaining) {
      data = data.first(static_cast<std::size_t>(remaining));
      overlong = true;
    }
    if (plan.body == BodyPlan::kStreamChunked) {
      chunk_line_.clear();
      append_chunk_size_line(data.size(), chunk_line_);
      buffers[count++] = asio::buffer(chunk_line_);
    }
    buffers[count++] = asio::buffer(data.data(), data.size());
    if (plan.body == BodyPlan::kStreamChunked) buffers[count++] = asio::buffer(kCrLf);
    if (!co_await write(std::span(buffers.data(), count))) co_return false;
    if (plan.body == BodyPlan::kStreamSized) {
      remaining -= data.size();
      if (overlong) co_return false;
      if (remaining == 0) co_return plan.keep_alive;
    }
  }
}

asio::awaitable<void> Connection::run() {
  if (!co_await detect_http1()) co_return;
  for (;;) {
    parser_.reset();
    ParseStatus status;
    for (;;) {
      status = parser_.feed(buffer_.data());
      if (status != ParseStatus::kNeedMore) break;
      // The end of the stream before a complete head, like any read error, ends the connection
      // without a response.
      if (co_await read_more()) co_return;
    }
    if (status == ParseStatus::kError) {
      write_error_head(parser_.error_status(), last_version_, http_date_now(), head_out_);
      std::array<asio::const_buffer, 1> buffers{asio::buffer(head_out_)};
      co_await write(buffers);
      co_return;
    }

    head_storage_.assign(buffer_.data().substr(0, parser_.head_size()));
    buffer_.consume(parser_.head_size());
    parser_.fill(head_storage_, request_);
    const HeadInfo& info = parser_.info();
    last_version_ = info.version;

    RequestBody body(*this, info);
    RequestContext context;
    const auto handling_started = std::chrono::steady_clock::now();
    Response response = co_await app_(request_, context, body);

    // A peer that ended its side after sending a whole request never gets the response. Every
    // read looks for the end of the stream too, so with the body complete and nothing pipelined
    // an end that came with the request is known already. An application that took a while may
    // have let the end arrive meanwhile: then the socket is read once more (a read that also
    // takes the next request when it has come). A body cut short is the application's to
    // answer (it saw the failed read); the response is written and the connection then closed.
    if (body.ended() && buffer_.size() == 0 && !peer_ended_ &&
        std::chrono::steady_clock::now() - handling_started > kQuickAnswer) {
      std::error_code ignored;
      if (read_now(ignored) == ReadNow::kFailed) co_return;
    }
    if (body.ended() && buffer_.size() == 0 && peer_ended_) co_return;

    body.start_response();
    Exchange exchange;
    exchange.version = info.version;
    exchange.head_request = request_.method == "HEAD";
    exchange.keep_alive = info.keep_alive && !body.failed() && !body.continue_withheld();
    if (!co_await write_response(response, exchange)) co_return;
    if (!co_await body.discard()) co_return;
  }
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket, Handler app) {
  Connection connection(std::move(socket), std::move(app));
  co_await connection.run();
}

}  // namespace orvanta::http::internal
