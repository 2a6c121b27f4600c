// The data file on disk: reading it whole at start-up and replacing it whole on every save.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "model/app_state.h"

namespace orvanta::model {

// How many arrays and objects may nest in the data file: one more than in a request body, so
// that an entry accepted from a request (its `details` as deep as a body allows) loads again.
inline constexpr std::size_t kDataFileDepthLimit = 128;

struct LoadedFile {
  std::vector<EntryRef> entries;
  // The file exists as a regular file but could not be read or parsed.
  bool unreadable = false;
};

LoadedFile load_data_file(const std::string& path);

// Parses the text of a data file: a JSON array of entries and nothing but white space after it.
bool parse_data_file(std::string_view text, std::vector<EntryRef>& entries);

// Replaces the content of the file at `path` (following symbolic links) with `contents` so that a
// crash at any moment leaves the old or the new content whole: a temporary file beside it,
// flushed, renamed over it, and the directory flushed. A new file gets mode 0666 less the umask;
// an existing one keeps its mode. With `keep_old_suffix`, the old file stays under its name
// plus that suffix (a counter follows when that name is taken), written to `kept_as`. Returns 0
// or the error number of the step that failed; on failure the old file is untouched.
//
// With `replaced`, a successful call hands over the open descriptor of the file that was
// replaced: closing it is what frees the old content, work that the caller may do later, outside
// whatever it holds.
int replace_file(const std::string& path, std::string_view contents,
                 std::string_view keep_old_suffix = {}, std::string* kept_as = nullptr,
                 UniqueFd* replaced = nullptr);

}  // namespace orvanta::model
