/*
 * Parses the head of an HTTP/1.x request byte by byte, as a resumable state machine over a buffer
 * that the caller presents again from its first byte on each feed(). The request line comes first,
 * then the header fields; the position and states live in the parser, so a head may be cut between
 * calls at any byte. Findings are kept as offsets, which stay valid if the buffer moves, and
 * fill() turns them into views once the head is complete. Framing and keep-alive are settled at
 * the blank line, since fields may come in any order. A failure sticks until reset().
 */
#include "http/internal/request_parser.h"

#include <utility>

#include "base/ascii.h"
#include "http/internal/field_list.h"

namespace orvanta::http::internal {
namespace {

// The parser's position, kept in a local through a reading loop and stored back when the loop
// returns (the compiler keeps a member in memory across the calls the loop makes).
struct Cursor {
  explicit Cursor(std::size_t& position) : at(position), position_(position) {}
  ~Cursor() { position_ = at; }
  // A copy would store its own, possibly older, position a second time when destroyed.
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  std::size_t at;

 private:
  // Stale while a Cursor is alive, so helpers called from a reading loop must not rely on the
  // member it refers to.
  std::size_t& position_;
};

// Both bounds are exclusive, giving 0x21 to 0x7e. Bytes from 0x80 up fail whether char is signed
// (they are negative) or unsigned (they exceed 0x7f).
constexpr bool is_visible(char c) { return c > 0x20 && c < 0x7f; }

// A byte of a field value other than a blank: visible ASCII or any byte from 0x80 up (obs-text).
// Control bytes, DEL, CR, LF and NUL are refused.
constexpr bool is_field_byte(char c) {
  // The cast is needed where char is signed: 0xc3 would otherwise compare as a negative number.
  return is_visible(c) || static_cast<unsigned char>(c) >= 0x80;
}

constexpr bool is_unreserved(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr bool is_sub_delim(char c) {
  // The view leaves out the literal's terminator, so a NUL byte is not found here.
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Bytes of a path or query: the URI characters (unreserved, sub-delims, ":", "@", "/", "?" and
// "%" of percent-encoding) and the few that clients are known to send unencoded ('"', "[", "]",
// "\", "^", "`", "{", "|", "}"). A fragment ("#") never belongs to a request target, and "<", ">",
// blanks, controls and non-ASCII bytes must be percent-encoded.
constexpr bool is_path_byte(char c) { return is_visible(c) && c != '#' && c != '<' && c != '>'; }

// Neither ':' nor '@' is admitted, which is what refuses user information ("user@host") and an IP
// literal without brackets.
constexpr bool is_reg_name_byte(char c) { return is_unreserved(c) || is_sub_delim(c) || c == '%'; }

// host [":" port], where host is a registered name or a bracketed IP literal.
bool is_authority(std::string_view authority, bool port_required) {
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    // A closing bracket at index 1 means "[]", an empty literal.
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : authority.substr(1, close - 1)) {
      if (!is_unreserved(c) && !is_sub_delim(c) && c != ':') return false;
    }
    // What follows the bracket must be nothing or a port: for "[::1]:3030" `close` is 4, `rest` is
    // ":3030" and `port` becomes "3030".
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    } else if (port_required) {
      return false;
    }
  } else {
    // Without a colon this is npos, and substr(0, npos) then takes the whole authority as host.
    // With several colons the earlier ones stay in the host and fail the byte check below.
    std::size_t colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host) {
      if (!is_reg_name_byte(c)) return false;
    }
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
    } else if (port_required) {
      return false;
    }
  }
  // Catches "host:" for CONNECT. Where the port is optional, an empty one after the colon passes,
  // as the digit loop has nothing to refuse.
  if (port_required && port.empty()) return false;
  for (char c : port) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Path and query of `target` starting at `begin`.
bool split_path_and_query(std::string_view target, std::size_t begin, TargetParts& parts) {
  // `begin` may equal the target's size, which gives an empty rest and, further down, an empty
  // path.
  for (char c : target.substr(begin)) {
    if (!is_path_byte(c)) return false;
  }
  // The first '?' splits and later ones belong to the query: "/a?b?c=/d" gives path_size 2 and
  // query_begin 3. Offsets count from the start of the target, not from `begin`.
  std::size_t question = target.find('?', begin);
  parts.path_begin = begin;
  if (question == std::string_view::npos) {
    parts.path_size = target.size() - begin;
  } else {
    parts.path_size = question - begin;
    parts.query_begin = question + 1;
  }
  return true;
}

}  // namespace

// Chooses the target's form from the method and the first byte, and records where path and query
// lie. On false, `parts` may be partly filled and must not be used. Method names are compared
// case-sensitively.
bool split_target(std::string_view method, std::string_view target, TargetParts& parts) {
  parts = TargetParts{};
  if (target.empty()) return false;
  // CONNECT is tested before the other forms because its target is a bare authority with a
  // mandatory port; "/a" or "*" must not pass as a path here.
  if (method == "CONNECT") {
    parts.path_size = 0;
    return is_authority(target, true);
  }
  if (target == "*") {
    parts.path_size = 1;
    return method == "OPTIONS";
  }
  if (target.front() == '/') return split_path_and_query(target, 0, parts);

  // Absolute form: scheme "://" authority, then an optional path and query.
  if (!is_ascii_alpha(target.front())) return false;
  std::size_t scheme_end = 1;
  while (scheme_end < target.size() &&
         (is_ascii_alpha(target[scheme_end]) || is_ascii_digit(target[scheme_end]) ||
          target[scheme_end] == '+' || target[scheme_end] == '-' || target[scheme_end] == '.')) {
    ++scheme_end;
  }
  // Near the end of the target substr() returns fewer than three bytes, which simply compare
  // unequal. "example.com:80" stops here: the scan takes "example.com" as scheme and finds ":80".
  if (target.substr(scheme_end, 3) != "://") return false;
  std::size_t authority_begin = scheme_end + 3;
  std::size_t authority_end = target.find_first_of("/?", authority_begin);
  if (authority_end == std::string_view::npos) authority_end = target.size();
  if (!is_authority(target.substr(authority_begin, authority_end - authority_begin), false)) {
    return false;
  }
  if (authority_end == target.size() || target[authority_end] == '?') {
    if (!split_path_and_query(target, authority_end, parts)) return false;
    parts.path_is_root = true;
    return true;
  }
  return split_path_and_query(target, authority_end, parts);
}

// Returns kError so that a reading loop can fail and return in one statement. Callers that return
// bool ignore the result and report false.
ParseStatus RequestParser::fail(std::uint16_t status) {
  part_ = Part::kFailed;
  error_status_ = status;
  return ParseStatus::kError;
}

// `input` must hold all bytes since the start of this head, with those already read unchanged,
// because spans recorded in earlier calls are resolved against it. After kComplete or kError,
// further calls give the same answer and read nothing.
ParseStatus RequestParser::feed(std::string_view input) {
  // Bytes past the limit can never belong to an acceptable head (and offsets stay in 32 bits).
  input = input.substr(0, kMaxHeadBytes);
  // A second round is needed when the request line ends inside the input: its reader returns
  // kNeedMore and the remaining bytes go to the field reader.
  while (position_ < input.size()) {
    ParseStatus status = ParseStatus::kNeedMore;
    switch (part_) {
      case Part::kRequestLine:
        status = read_request_line(input);
        break;
      case Part::kFields:
        status = read_fields(input);
        break;
      case Part::kDone:
        return ParseStatus::kComplete;
      case Part::kFailed:
        return ParseStatus::kError;
    }
    if (status != ParseStatus::kNeedMore) return status;
  }
  switch (part_) {
    case Part::kRequestLine:
    case Part::kFields:
      break;
    case Part::kDone:
      return ParseStatus::kComplete;
    case Part::kFailed:
      return ParseStatus::kError;
  }
  // Reached when the bytes ran out with the head unfinished. A head that ends exactly at the limit
  // has already returned kComplete inside the loop.
  if (input.size() >= kMaxHeadBytes) return fail(431);
  return ParseStatus::kNeedMore;
}

ParseStatus RequestParser::read_request_line(std::string_view input) {
  Cursor cursor(position_);
  std::size_t& at = cursor.at;
  for (; at < input.size(); ++at) {
    const char c = input[at];
    const auto here = static_cast<std::uint32_t>(at);
    switch (line_state_) {
      case LineState::kStart:
        // Empty lines before the request line are skipped, provided each is a full CR LF.
        if (c == '\r') {
          line_state_ = LineState::kStartLf;
        } else if (is_token_char(c)) {
          method_.begin = here;
          line_state_ = LineState::kMethod;
        } else {
          return fail(400);
        }
        break;
      case LineState::kStartLf:
        if (c != '\n') return fail(400);
        line_state_ = LineState::kStart;
        break;
      case LineState::kMethod:
        if (c == ' ') {
          method_.size = here - method_.begin;
          target_.begin = here + 1;
          line_state_ = LineState::kTarget;
        } else if (!is_token_char(c)) {
          return fail(400);
        }
        break;
      case LineState::kTarget:
        // A second blank after the method arrives here with an empty target, which split_target()
        // refuses.
        if (c == ' ') {
          target_.size = here - target_.begin;
          if (!finish_target(input)) return ParseStatus::kError;
          line_state_ = LineState::kVersion;
        } else if (!is_visible(c)) {
          return fail(400);
        } else if (here - target_.begin >= kMaxTargetLength) {
          return fail(414);
        }
        break;
      case LineState::kVersion:
        if (version_byte(c) == ParseStatus::kError) return ParseStatus::kError;
        break;
      case LineState::kLf:
        if (c != '\n') return fail(400);
        part_ = Part::kFields;
        // The return skips the loop's own increment; without this step the LF would be read again
        // as the first byte of a field and refused.
        ++at;
        return ParseStatus::kNeedMore;
    }
  }
  return ParseStatus::kNeedMore;
}

// version_bytes_ counts the bytes matched so far: 0 to 6 lie in the prefix, 7 is the minor digit
// and 8 must be CR. "HTTP/1.10" therefore fails on its last '0'.
ParseStatus RequestParser::version_byte(char c) {
  static constexpr std::string_view kPrefix = "HTTP/1.";
  if (version_bytes_ < kPrefix.size()) {
    if (c != kPrefix[version_bytes_]) return fail(400);
  } else if (version_bytes_ == kPrefix.size()) {
    if (c == '0') {
      info_.version = Version::kHttp10;
    } else if (c == '1') {
      info_.version = Version::kHttp11;
    } else {
      return fail(400);
    }
  } else if (c == '\r') {
    line_state_ = LineState::kLf;
  } else {
    return fail(400);
  }
  ++version_bytes_;
  return ParseStatus::kNeedMore;
}

ParseStatus RequestParser::read_fields(std::string_view input) {
  Cursor cursor(position_);
  std::size_t& at = cursor.at;
  for (; at < input.size(); ++at) {
    const char c = input[at];
    const auto here = static_cast<std::uint32_t>(at);
    switch (field_state_) {
      case FieldState::kStart:
        if (c == '\r') {
          field_state_ = FieldState::kEndLf;
          break;
        }
        // A blank here would start a folded continuation line (or a field name with blanks in
        // front); both are refused like any other non-token byte.
        if (!is_token_char(c)) return fail(400);
        // Checked at the first byte of a name, so a surplus field is refused before any of it is
        // stored.
        if (fields_.size() == kMaxHeaderFields) return fail(431);
        token_begin_ = here;
        field_state_ = FieldState::kName;
        break;
      case FieldState::kName:
        if (c == ':') {
          // The name is saved now because token_begin_ is reused for the start of the value.
          name_ = Span{token_begin_, here - token_begin_};
          field_state_ = FieldState::kValueLead;
        } else if (!is_token_char(c)) {
          return fail(400);
        }
        break;
      case FieldState::kValueLead:
        if (is_ascii_blank(c)) break;
        if (c == '\r') {
          // An empty value gets equal begin and end, hence a span of size 0.
          token_begin_ = value_end_ = here;
          field_state_ = FieldState::kLf;
        } else if (is_field_byte(c)) {
          token_begin_ = here;
          value_end_ = here + 1;
          field_state_ = FieldState::kValue;
        } else {
          return fail(400);
        }
        break;
      case FieldState::kValue:
        if (c == '\r') {
          field_state_ = FieldState::kLf;
        } else if (is_field_byte(c)) {
          // Blanks do not move value_end_, so trailing ones drop out while inner ones are covered
          // by the next field byte. For "a b " starting at offset 20 it goes 21, 21, 23, 23,
          // giving size 3.
          value_end_ = here + 1;
        } else if (!is_ascii_blank(c)) {
          return fail(400);
        }
        break;
      case FieldState::kLf:
        if (c != '\n') return fail(400);
        finish_field(input);
        field_state_ = FieldState::kStart;
        break;
      case FieldState::kEndLf:
        if (c != '\n') return fail(400);
        // Steps past the final LF first, so that the stored position covers the whole head.
        ++at;
        // Must precede the change to kDone, which would otherwise overwrite the kFailed state set
        // by a refused head.
        if (!finish_head()) return ParseStatus::kError;
        part_ = Part::kDone;
        return ParseStatus::kComplete;
    }
  }
  return ParseStatus::kNeedMore;
}

bool RequestParser::finish_target(std::string_view input) {
  if (!split_target(method_.in(input), target_.in(input), target_parts_)) {
    fail(400);
    return false;
  }
  return true;
}

// Notes an error instead of failing at once, since a later Transfer-Encoding may make the length
// irrelevant. Repeated fields are accepted if their values are equal.
void RequestParser::check_content_length(std::string_view value) {
  if (value.empty()) {
    content_length_error_ = 400;
    return;
  }
  std::uint64_t length = 0;
  bool too_large = false;
  for (char c : value) {
    if (!is_ascii_digit(c)) {
      content_length_error_ = 400;
      return;
    }
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests length * 10 + digit against the limit without overflowing. With a limit of
    // 18446744073709551613 and length 1844674407370955161, digit 3 gives a bound of
    // 1844674407370955161 and passes; digit 4 gives 1844674407370955160 and is too large.
    if (length > (kMaxContentLength - digit) / 10) {
      too_large = true;  // the digits still have to be checked: a stray byte makes it a 400
    } else {
      length = length * 10 + digit;
    }
  }
  if (too_large) {
    content_length_error_ = 431;
  } else if (has_content_length_ && length != info_.content_length) {
    content_length_error_ = 400;
  } else {
    has_content_length_ = true;
    info_.content_length = length;
  }
}

void RequestParser::finish_field(std::string_view input) {
  Field field{name_, Span{token_begin_, value_end_ - token_begin_}};
  fields_.push_back(field);
  std::string_view name = field.name.in(input);
  std::string_view value = field.value.in(input);

  if (equal_ignoring_case(name, "content-length")) {
    // The first error stays; later Content-Length fields cannot replace or clear it.
    if (content_length_error_ == 0) check_content_length(value);
  } else if (equal_ignoring_case(name, "transfer-encoding")) {
    // Set even for an empty value, so a lone "Transfer-Encoding:" is refused in finish_head()
    // instead of counting as absent.
    has_transfer_encoding_ = true;
    // The fields make one list; only its last coding decides, and empty elements are none.
    for_each_list_element(value, [this](std::string_view coding) {
      chunked_last_ = equal_ignoring_case(coding, "chunked");
    });
  } else if (equal_ignoring_case(name, "connection")) {
    for_each_list_element(value, [this](std::string_view option) {
      if (equal_ignoring_case(option, "close")) connection_close_ = true;
      if (equal_ignoring_case(option, "keep-alive")) connection_keep_alive_ = true;
    });
  } else if (equal_ignoring_case(name, "expect")) {
    if (equal_ignoring_case(value, "100-continue")) info_.expect_continue = true;
  }
}

bool RequestParser::finish_head() {
  // Transfer-Encoding is judged first: a chunked body overrides both a valid length and a noted
  // length error, while one not ending in chunked fails with 400 whatever the length said.
  if (has_transfer_encoding_) {
    if (info_.version == Version::kHttp10 || !chunked_last_) {
      fail(400);
      return false;
    }
    info_.framing = BodyFraming::kChunked;
    // Clears a length that an earlier Content-Length field may have stored.
    info_.content_length = 0;
  } else if (content_length_error_ != 0) {
    fail(content_length_error_);
    return false;
  } else if (has_content_length_) {
    info_.framing = BodyFraming::kLength;
  }
  switch (info_.version) {
    case Version::kHttp11:
      info_.keep_alive = !connection_close_;
      break;
    case Version::kHttp10:
      // HTTP/1.0 closes unless asked to stay open, and "close" wins when both options are present.
      info_.keep_alive = connection_keep_alive_ && !connection_close_;
      break;
  }
  return true;
}

// `head` must hold the same bytes at the same offsets as the fed input, though it may be another
// buffer. The views in `out` point into it, so it has to outlive them.
void RequestParser::fill(std::string_view head, Request& out) const {
  out.method = method_.in(head);
  out.target = target_.in(head);
  out.path = target_parts_.path_is_root
                 ? std::string_view("/")
                 : out.target.substr(target_parts_.path_begin, target_parts_.path_size);
  out.query.reset();
  // A bare trailing '?' yields an empty query, distinct from no query at all.
  if (target_parts_.query_begin) out.query = out.target.substr(*target_parts_.query_begin);
  out.version = info_.version;
  out.headers.clear();
  for (const Field& field : fields_) {
    out.headers.push_back(Header{field.name.in(head), field.value.in(head)});
  }
}

void RequestParser::reset() {
  // The vector is taken out before the assignment below would discard its storage. clear() keeps
  // the capacity, so the next head can reuse it.
  std::vector<Field> fields = std::move(fields_);
  fields.clear();
  *this = RequestParser();
  fields_ = std::move(fields);
}

}  // namespace orvanta::http::internal
