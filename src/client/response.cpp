/*
 * Turns the bytes of a connection into one framed HTTP/1 response. feed() gathers a head across
 * calls and gives it to parse_head() once its empty line has come. parse_head() leaves the framing
 * of the body in in_body_, to_end_ and remaining_, and feed() then fills response_.body by it. An
 * interim head leaves in_body_ false, so the loop goes on to the next head. finish() settles what
 * the end of the connection means in the state reached so far. Nothing resets these fields, so
 * each response needs a new reader.
 */
#include "client/response.h"

#include "base/ascii.h"

namespace orvanta::client {
namespace {

constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::size_t kBodyLimit = std::size_t{1} << 30;

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether the comma-separated list `value` holds `token`, compared without regard to case.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (equal_ignoring_case(trim(value.substr(0, comma)), token)) return true;
    // Without a comma the substr() above took all that was left, so the last element has been
    // compared by now.
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// The view points into `headers`, so it holds only while this Response lives and its fields stay
// unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

ResponseReader::State ResponseReader::bad(std::string message) {
  error_ = std::move(message);
  return State::kBad;
}

ResponseReader::State ResponseReader::feed(std::string_view bytes, std::size_t& consumed) {
  consumed = 0;
  if (!bytes.empty()) started_ = true;
  while (consumed < bytes.size()) {
    std::string_view rest = bytes.substr(consumed);
    if (in_body_) {
      if (to_end_) {
        if (response_.body.size() + rest.size() > kBodyLimit) return bad("the body exceeds 1 GiB");
        response_.body.append(rest);
        consumed = bytes.size();
        return State::kNeedMore;
      }
      // Takes no byte beyond the announced length; what follows stays unconsumed for the caller.
      const std::size_t take = std::min(remaining_, rest.size());
      response_.body.append(rest.substr(0, take));
      remaining_ -= take;
      consumed += take;
      if (remaining_ == 0) return State::kComplete;
      continue;
    }
    // The head: the bytes up to the empty line, looked for across the pieces.
    const std::size_t before = head_.size();
    // Caps head_ at kHeadLimit + 4 bytes, so that a head of exactly the limit still fits with the
    // four bytes that close it.
    head_.append(rest.substr(0, std::min(rest.size(), kHeadLimit + 4 - before)));
    // The closing mark may be cut between pieces. With "\r\n\r" held already, stepping back three
    // bytes finds it when the last "\n" comes, without searching the whole head again.
    const std::size_t search_from = before >= 3 ? before - 3 : 0;
    const std::size_t end = head_.find("\r\n\r\n", search_from);
    if (end == std::string::npos) {
      if (head_.size() > kHeadLimit) return bad("the response head exceeds 64 KiB");
      consumed = bytes.size();
      return State::kNeedMore;
    }
    // Counts only the bytes that came in this piece: with 10 held before and the mark found at 20,
    // 20 + 4 - 10 = 14 are consumed.
    consumed += end + 4 - before;
    // Keeps the CR LF of the last line and drops that of the empty line, so that every
    // find("\r\n") in parse_head() succeeds.
    const State state = parse_head(std::string_view(head_).substr(0, end + 2));
    head_.clear();
    if (state == State::kBad) return state;
    // An empty body must complete here: the branch above runs only when there are more bytes, and
    // none need come.
    if (in_body_ && !to_end_ && remaining_ == 0) return State::kComplete;
    // Otherwise the body follows, or the next head after an interim response.
  }
  return State::kNeedMore;
}

ResponseReader::State ResponseReader::finish() {
  if (in_body_ && to_end_) return State::kComplete;
  if (!started_) return bad("the connection ended before a response");
  return bad(in_body_ ? "the connection ended inside the response body"
                      : "the connection ended inside the response head");
}

// `head`: the status line and the fields, each ending in CR LF. Answers kNeedMore with in_body_
// set for a final response, without it for an interim one, or kComplete / kBad.
ResponseReader::State ResponseReader::parse_head(std::string_view head) {
  const std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 200 OK": the version, a space, three digits, then a space and a reason or nothing.
  if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." ||
      !is_ascii_digit(status_line[7]) || status_line[8] != ' ' || !is_ascii_digit(status_line[9]) ||
      !is_ascii_digit(status_line[10]) || !is_ascii_digit(status_line[11]) ||
      (status_line.size() > 12 && status_line[12] != ' ')) {
    return bad("malformed status line");
  }
  const bool http10 = status_line[7] == '0';
  const int status =
      (status_line[9] - '0') * 100 + (status_line[10] - '0') * 10 + (status_line[11] - '0');
  Response response;
  response.status = status;
  std::optional<std::size_t> length;
  bool close = http10;
  for (std::string_view fields = head.substr(line_end + 2); !fields.empty();) {
    const std::size_t end = fields.find("\r\n");
    const std::string_view line = fields.substr(0, end);
    fields.remove_prefix(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad("malformed header field");
    const std::string_view name = line.substr(0, colon);
    for (char c : name) {
      if (!is_token_char(c)) return bad("malformed header field");
    }
    const std::string_view value = trim(line.substr(colon + 1));
    if (equal_ignoring_case(name, "content-length")) {
      std::size_t n = 0;
      if (value.empty()) return bad("malformed content-length");
      for (char c : value) {
        // Testing n before it is multiplied keeps it within 10 * 2^30 + 9 however many digits
        // follow. 2000000000 is read to its end and refused below as too large; one more digit is
        // refused here as malformed.
        if (!is_ascii_digit(c) || n > kBodyLimit) return bad("malformed content-length");
        n = n * 10 + static_cast<std::size_t>(c - '0');
      }
      if (n > kBodyLimit) return bad("the body exceeds 1 GiB");
      // A repeated field with the same value is accepted.
      if (length && *length != n) return bad("conflicting content-length fields");
      length = n;
    } else if (equal_ignoring_case(name, "transfer-encoding")) {
      return bad("a chunked or encoded body, which is not read");
    } else if (equal_ignoring_case(name, "connection")) {
      if (lists_token(value, "close")) close = true;
      if (http10 && lists_token(value, "keep-alive")) close = false;
    }
    response.headers.emplace_back(std::string(name), std::string(value));
  }
  // The interim fields go with the local `response`; response_ is set only from a final head.
  if (status < 200) return State::kNeedMore;  // interim: read the next head
  // Decided before the length is looked at: an answer to HEAD may announce a length whose bytes
  // never come.
  const bool no_body = to_head_ || status == 204 || status == 304;
  response_ = std::move(response);
  in_body_ = true;
  if (no_body) {
    remaining_ = 0;
  } else if (length) {
    remaining_ = *length;
  } else {
    // Only the end of the connection marks the end of this body, so the connection cannot be kept,
    // even if the fields asked for it.
    to_end_ = true;
    close = true;
  }
  response_.keep_alive = !close;
  return State::kNeedMore;
}

}  // namespace orvanta::client
