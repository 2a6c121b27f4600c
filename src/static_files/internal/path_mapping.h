// From a request path to a file path below the served directory, decided on the text alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::static_files::internal {

// The relative file path that the still percent-encoded request path `raw_path` names: leading
// "/" removed, percent-decoded ("+" kept; decoding comes before splitting, so "%2F" separates
// components and "%2e%2e" is ".."), split at "/" with empty and "." components dropped, the rest
// joined with "/" ("" for the directory itself). nullopt, the path being invalid, when the decoded
// bytes are not UTF-8, begin with "/" or hold a ".." component. The result may hold a NUL byte,
// which no file name can.
std::optional<std::string> map_request_path(std::string_view raw_path);

}  // namespace orvanta::static_files::internal
