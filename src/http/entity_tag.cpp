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

// Reads the list `#entity-tag` of one field value into `strong`; false when it is not one.
// Empty list elements are allowed, as everywhere in HTTP lists.
bool read_tags(std::string_view value, std::vector<std::string_view>& strong) {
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
    ++at;
    skip_blanks(value, at);
    if (at < value.size() && value[at] != ',') return false;
  }
}

}  // namespace

std::optional<IfMatch> IfMatch::of(const Request& request) {
  std::optional<IfMatch> condition;
  bool malformed = false;
  for (const Header& header : request.headers) {
    if (!equal_ignoring_case(header.name, "if-match")) continue;
    if (!condition) condition.emplace();
    if (header.value == "*") {
      condition->any_ = true;
    } else if (!read_tags(header.value, condition->strong_)) {
      malformed = true;
    }
  }
  if (condition && malformed) *condition = IfMatch();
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
