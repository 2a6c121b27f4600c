#include "http/media_type.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/ascii.h"

namespace orvanta::http {
namespace {

// The bytes the grammar tells apart.
namespace bytes {
enum Class : std::uint8_t {
  kBlank,      // space, tab
  kToken,      // a byte of a token
  kSlash,      // "/"
  kSemicolon,  // ";"
  kEquals,     // "="
  kQuote,      // '"'
  kBackslash,  // a backslash
  kOther,      // any other byte of 0x21 to 0x7E: only inside a quoted string
  kInvalid,    // a control byte or one above 0x7E
  kClasses,
};
}  // namespace bytes

bytes::Class class_of(char c) {
  if (is_ascii_blank(c)) return bytes::kBlank;
  if (is_token_char(c)) return bytes::kToken;
  switch (c) {
    case '/':
      return bytes::kSlash;
    case ';':
      return bytes::kSemicolon;
    case '=':
      return bytes::kEquals;
    case '"':
      return bytes::kQuote;
    case '\\':
      return bytes::kBackslash;
    default:
      return c > 0x20 && c < 0x7F ? bytes::kOther : bytes::kInvalid;
  }
}

// Where the reading stands: in the part named, or right after it.
enum State : std::uint8_t {
  kLead,   // blanks before the type
  kType,   // the type's token
  kSlash,  // the "/" after it
  kSub,    // the subtype's token
  kAfter,  // blanks after the subtype or a parameter's value
  kSemi,   // a ";" and the blanks after it
  kName,   // a parameter's name
  kEq,     // the "=" after it
  kToken,  // a value that is a token
  kQuote,  // inside a quoted value
  kEsc,    // the byte after a backslash inside one
  kNo,     // not a media type: the reading stops
  kStates = kNo,
};

// kNext[state][class]: the state after a byte of that class.
// clang-format off
constexpr State kNext[kStates][bytes::kClasses] = {
  //           blank   token   "/"     ";"     "="     '"'     \       other   invalid
  /* kLead  */ {kLead,  kType,  kNo,    kNo,    kNo,    kNo,    kNo,    kNo,    kNo},
  /* kType  */ {kNo,    kType,  kSlash, kNo,    kNo,    kNo,    kNo,    kNo,    kNo},
  /* kSlash */ {kNo,    kSub,   kNo,    kNo,    kNo,    kNo,    kNo,    kNo,    kNo},
  /* kSub   */ {kAfter, kSub,   kNo,    kSemi,  kNo,    kNo,    kNo,    kNo,    kNo},
  /* kAfter */ {kAfter, kNo,    kNo,    kSemi,  kNo,    kNo,    kNo,    kNo,    kNo},
  /* kSemi  */ {kSemi,  kName,  kNo,    kNo,    kNo,    kNo,    kNo,    kNo,    kNo},
  /* kName  */ {kNo,    kName,  kNo,    kNo,    kEq,    kNo,    kNo,    kNo,    kNo},
  /* kEq    */ {kNo,    kToken, kNo,    kNo,    kNo,    kQuote, kNo,    kNo,    kNo},
  /* kToken */ {kAfter, kToken, kNo,    kSemi,  kNo,    kNo,    kNo,    kNo,    kNo},
  /* kQuote */ {kQuote, kQuote, kQuote, kQuote, kQuote, kAfter, kEsc,   kQuote, kNo},
  /* kEsc   */ {kQuote, kQuote, kQuote, kQuote, kQuote, kQuote, kQuote, kQuote, kNo},
};
// clang-format on

// The states the value may end in: after the subtype, a parameter's value or a last ";".
constexpr bool kMayEnd[kStates] = {
    /* kLead */ false, /* kType */ false,  /* kSlash */ false, /* kSub */ true,
    /* kAfter */ true, /* kSemi */ true,   /* kName */ false,  /* kEq */ false,
    /* kToken */ true, /* kQuote */ false, /* kEsc */ false,
};

bool well_formed(std::string_view value) {
  State state = kLead;
  for (const char c : value) {
    state = kNext[state][class_of(c)];
    if (state == kNo) return false;
  }
  return kMayEnd[state];
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  if (!well_formed(value)) return false;
  // Well-formed, the value holds blanks and the type's token before its first "/", and the
  // subtype's token right after it.
  const std::size_t slash = value.find('/');
  const std::string_view type = value.substr(0, slash).substr(value.find_first_not_of(" \t"));
  const std::string_view rest = value.substr(slash + 1);
  const std::string_view subtype =
      rest.substr(0, static_cast<std::size_t>(
                         std::find_if_not(rest.begin(), rest.end(), is_token_char) - rest.begin()));
  if (!equal_ignoring_case(type, "application")) return false;
  const std::size_t plus = subtype.rfind('+');
  return equal_ignoring_case(plus == std::string_view::npos ? subtype : subtype.substr(plus + 1),
                             "json");
}

}  // namespace orvanta::http
