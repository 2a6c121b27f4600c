/*
 * Finds a media type by binary search in a table of extensions. The extension is cut from the
 * path's last component and compared without regard to letter case; whatever is not found gets the
 * default type. The search relies on the table's byte order, which is checked at compile time.
 */
#include "static_files/internal/media_types.h"

#include <algorithm>
#include <iterator>

#include "base/ascii.h"
#include "base/path.h"
#include "static_files/internal/media_types_table.h"

namespace orvanta::static_files::internal {
namespace {

static_assert(std::is_sorted(std::begin(kMediaTypes), std::end(kMediaTypes),
                             [](const MediaTypeRow& a, const MediaTypeRow& b) {
                               return a.extension < b.extension;
                             }));

}  // namespace

std::string_view file_extension(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 marks a dot-file: ".env" has no extension, while "..env" has its last dot at
  // 1 and gives "env".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view media_type_for(std::string_view path) {
  const std::string_view extension = file_extension(path);
  if (extension.empty()) return kDefaultMediaType;
  // The table's extensions are lower case, so comparing case-blindly keeps its byte order.
  const MediaTypeRow* found =
      std::lower_bound(std::begin(kMediaTypes), std::end(kMediaTypes), extension,
                       [](const MediaTypeRow& row, std::string_view wanted) {
                         return compare_ignoring_case(row.extension, wanted) < 0;
                       });
  // The search stops at the first row not below the extension, which may be another extension or
  // the end.
  if (found == std::end(kMediaTypes) || !equal_ignoring_case(found->extension, extension)) {
    return kDefaultMediaType;
  }
  return found->media_type;
}

}  // namespace orvanta::static_files::internal
