#include "http/entity_tag.h"

#include "base/ascii.h"

namespace orvanta::http {
namespace {

// etagc: "!" or 0x23 to 0x7E, and any byte above 0x7F (obs-text).
bool is_etag_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0x21 || (byte >= 0x23 && byte != 0x7F);
}

void skip_blanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_ascii_blank(text[at])) ++at;
}

// Reads the list `#entity-tag` of one field value into `strong`, counting its tags (weak ones
// too) in `count`; false when it is not one. Empty list elements are allowed, as everywhere in
// HTTP lists.
bool read_tags(std::string_view value, std::vector<std::string_view>& strong, std::size_t& count) {
  std::size_t at = 0;
  while (true) {
    skip_blanks(value, at);
    if (at == value.size()) return true;
    if (value[at] == ',') {
      ++at;
      continue;
    }
    const bool weak = value.substr(at).starts_with("W/");
    if (weak) at += 2;
    if (at == value.size() || value[at] != '"') return false;
    const std::size_t start = ++at;
    while (at < value.size() && is_etag_char(value[at])) ++at;
    if (at == value.size() || value[at] != '"') return false;
    if (!weak) strong.push_back(value.substr(start, at - start));
    ++count;
    ++at;
    skip_blanks(value, at);
    if (at < value.size() && value[at] != ',') return false;
  }
}

}  // namespace

std::optional<IfMatch> IfMatch::of(const Request& request) {
  std::optional<IfMatch> condition;
  bool malformed = false;
  std::size_t stars = 0;
  std::size_t tags = 0;
  for (const Header& header : request.headers) {
    if (!equal_ignoring_case(header.name, "if-match")) continue;
    if (!condition) condition.emplace();
    if (header.value == "*") {
      ++stars;
    } else if (!read_tags(header.value, condition->strong_, tags)) {
      malformed = true;
    }
  }
  // "*" is a whole field value: the fields read as one list, beside a tag or a second "*" it
  // makes none.
  if (stars > 0 && stars + tags > 1) malformed = true;
  if (!condition) return condition;
  condition->any_ = stars > 0;
  if (malformed) *condition = IfMatch();
  return condition;
}

bool IfMatch::passes(std::string_view opaque) const {
  if (any_) return true;
  for (std::string_view tag : strong_) {
    if (tag == opaque) return true;
  }
  return false;
}

}  // namespace orvanta::http
