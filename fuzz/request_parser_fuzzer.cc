// Feeds request heads to RequestParser as a connection does: the bytes arrive in two pieces, the
// first one in a buffer of its own (so the parser cannot keep pointers into it), and each complete
// head is followed by the next one after a reset(). The first input byte picks the split point.
//
// Checked: the outcome does not depend on the split; a complete head never claims more bytes than
// were fed and its views lie inside the copy handed to fill(); the limits and the framing rules
// the connection relies on hold; an error is always one of the automatic statuses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "fuzz/check.h"
#include "http/internal/field_list.h"
#include "http/internal/request_parser.h"

namespace orvanta::http::internal {
namespace {

using fuzz::check;

// Heads parsed from one input at most; enough for pipelining and reset() to be exercised.
constexpr std::size_t kMaxHeads = 8;

bool inside(std::string_view outer, std::string_view inner) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

bool all_token_chars(std::string_view text) {
  for (char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Everything a connection learns from one call sequence, copied out of the parser.
struct Outcome {
  ParseStatus status = ParseStatus::kNeedMore;
  std::uint16_t error = 0;
  std::size_t head_size = 0;
  Version version = Version::kHttp11;
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t content_length = 0;
  bool keep_alive = false;
  bool expect_continue = false;
  std::string method;
  std::string target;
  std::string path;
  std::optional<std::string> query;
  std::vector<std::pair<std::string, std::string>> headers;

  bool operator==(const Outcome&) const = default;
};

void check_request(const Request& request, std::string_view head) {
  check(!request.method.empty() && inside(head, request.method));
  check(all_token_chars(request.method));
  check(!request.target.empty() && inside(head, request.target));
  check(request.target.size() <= kMaxTargetLength);
  for (char c : request.target) check(c > 0x20 && c < 0x7f);
  // The path is a piece of the target, or "/" for an absolute form without one.
  check(inside(request.target, request.path) || request.path == "/");
  if (request.query) {
    check(inside(request.target, *request.query));
    check(request.query->data() > request.target.data() && request.query->data()[-1] == '?');
  }
  check(request.headers.size() <= kMaxHeaderFields);
  for (const Header& field : request.headers) {
    check(!field.name.empty() && inside(head, field.name) && all_token_chars(field.name));
    check(inside(head, field.value));
    if (!field.value.empty()) {
      check(!is_ascii_blank(field.value.front()) && !is_ascii_blank(field.value.back()));
    }
    for (char c : field.value) check(c != '\r' && c != '\n' && c != '\0');
  }
}

// The parser sets its flags field by field as the bytes go by; here they are derived again from
// the complete field list.
void check_flags(const Request& request, const HeadInfo& info) {
  bool close = false;
  bool keep_alive = false;
  bool expect_continue = false;
  bool transfer_encoding = false;
  bool chunked_last = false;
  bool content_length = false;
  for (const Header& field : request.headers) {
    if (equal_ignoring_case(field.name, "connection")) {
      close = close || list_contains(field.value, "close");
      keep_alive = keep_alive || list_contains(field.value, "keep-alive");
    } else if (equal_ignoring_case(field.name, "expect")) {
      expect_continue = expect_continue || equal_ignoring_case(field.value, "100-continue");
    } else if (equal_ignoring_case(field.name, "transfer-encoding")) {
      transfer_encoding = true;
      for_each_list_element(field.value, [&](std::string_view coding) {
        chunked_last = equal_ignoring_case(coding, "chunked");
      });
    } else if (equal_ignoring_case(field.name, "content-length")) {
      content_length = true;
    }
  }
  switch (info.version) {
    case Version::kHttp11:
      check(info.keep_alive == !close);
      break;
    case Version::kHttp10:
      check(info.keep_alive == (keep_alive && !close));
      check(!transfer_encoding);
      break;
  }
  check(info.expect_continue == expect_continue);
  if (transfer_encoding) {
    check(chunked_last && info.framing == BodyFraming::kChunked);
  } else {
    check(info.framing == (content_length ? BodyFraming::kLength : BodyFraming::kNone));
  }
}

Outcome describe(const RequestParser& parser, ParseStatus status, std::string_view fed) {
  Outcome outcome;
  outcome.status = status;
  switch (status) {
    case ParseStatus::kNeedMore:
      check(fed.size() < kMaxHeadBytes);
      return outcome;
    case ParseStatus::kError:
      outcome.error = parser.error_status();
      check(outcome.error == 400 || outcome.error == 414 || outcome.error == 431);
      return outcome;
    case ParseStatus::kComplete:
      break;
  }
  outcome.head_size = parser.head_size();
  check(outcome.head_size >= 4 && outcome.head_size <= fed.size());
  check(outcome.head_size <= kMaxHeadBytes);
  check(fed.substr(outcome.head_size - 4, 4) == "\r\n\r\n");

  const HeadInfo& info = parser.info();
  outcome.version = info.version;
  outcome.framing = info.framing;
  outcome.content_length = info.content_length;
  outcome.keep_alive = info.keep_alive;
  outcome.expect_continue = info.expect_continue;
  switch (info.framing) {
    case BodyFraming::kNone:
    case BodyFraming::kChunked:
      check(info.content_length == 0);
      break;
    case BodyFraming::kLength:
      check(info.content_length <= kMaxContentLength);
      break;
  }
  if (info.framing == BodyFraming::kChunked) check(info.version == Version::kHttp11);

  // fill() works on a copy, as the connection's does.
  std::string head(fed.substr(0, outcome.head_size));
  Request request;
  request.headers.emplace_back(Header{"stale", "field"});  // fill() must clear it
  parser.fill(head, request);
  check_request(request, head);
  check(request.version == info.version);
  check_flags(request, info);
  outcome.method = request.method;
  outcome.target = request.target;
  outcome.path = request.path;
  if (request.query) outcome.query = std::string(*request.query);
  for (const Header& field : request.headers) {
    outcome.headers.emplace_back(std::string(field.name), std::string(field.value));
  }
  return outcome;
}

std::vector<Outcome> run(std::string_view input, std::size_t split) {
  std::vector<Outcome> outcomes;
  RequestParser parser;
  std::size_t start = 0;  // where the current head begins
  std::string first_piece(input.substr(0, split));
  bool all_arrived = split == input.size();
  while (outcomes.size() < kMaxHeads) {
    std::string_view fed =
        all_arrived ? input.substr(start) : std::string_view(first_piece).substr(start);
    ParseStatus status = parser.feed(fed);
    if (status == ParseStatus::kNeedMore && !all_arrived) {
      all_arrived = true;
      // Whatever the parser might still point at in the first piece is gone now.
      first_piece.assign(first_piece.size(), '\0');
      continue;
    }
    outcomes.push_back(describe(parser, status, fed));
    if (status != ParseStatus::kNeedMore) {
      // A finished parser keeps its verdict when it is fed again.
      check(parser.feed(fed) == status);
      check(parser.feed(input.substr(start)) == status);
    }
    if (status != ParseStatus::kComplete) break;
    start += parser.head_size();
    parser.reset();
  }
  return outcomes;
}

}  // namespace
}  // namespace orvanta::http::internal

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanta::http::internal;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = input.size() * data[0] / 255;
  std::vector<Outcome> whole = run(input, input.size());
  std::vector<Outcome> pieces = run(input, split);
  check(whole == pieces);
  return 0;
}
