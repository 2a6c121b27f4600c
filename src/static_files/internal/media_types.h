// Media types by file name extension.
#pragma once

#include <string_view>

namespace orvanta::static_files::internal {

inline constexpr std::string_view kDefaultMediaType = "application/octet-stream";

// The extension of the last component of `path`: the text after its last ".", empty when there
// is none or the component is a dot-file without another "." (".env").
std::string_view file_extension(std::string_view path);

// The media type for the extension of `path`, its letter case ignored; kDefaultMediaType when
// the path has none or the table does not hold it. The view is static.
std::string_view media_type_for(std::string_view path);

}  // namespace orvanta::static_files::internal
