// The If-Match precondition of a request (RFC 9110, section 13.1.1), with strong comparison of
// entity tags.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace orvanta::http {

class IfMatch {
 public:
  // The precondition that the request's If-Match fields make, all of them read as one list; none
  // when the request has no If-Match field. Fields that are not "*" alone or a list of entity
  // tags (a field that is neither, or "*" beside a tag or a second "*" in other fields) make a
  // precondition that nothing passes, so that a change the client meant to guard is never
  // applied unguarded.
  static std::optional<IfMatch> of(const Request& request);

  // Whether a representation whose current strong entity tag is `opaque` (the text between the
  // double quotes) passes: the field is "*", or lists a strong tag equal to it byte for byte.
  // Weak tags ("W/" before the quotes) never match. Where there is no current representation,
  // nothing passes, "*" included: the caller does not ask.
  bool passes(std::string_view opaque) const;

 private:
  bool any_ = false;
  // The strong tags listed, without their quotes; views into the request head.
  std::vector<std::string_view> strong_;
};

}  // namespace orvanta::http
