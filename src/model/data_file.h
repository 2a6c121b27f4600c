// The data file on disk: reading it whole at start-up and replacing it whole on every save.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "model/stored_entry.h"

namespace orvanta::model {

// How many arrays and objects may nest in the data file: one more than in a request body, so
// that an entry accepted from a request (its `details` as deep as a body allows) loads again.
inline constexpr std::size_t kDataFileDepthLimit = 128;

struct LoadedFile {
  EntryList entries;
  // The file exists as a regular file but could not be read or parsed.
  bool unreadable = false;
};

LoadedFile load_data_file(const std::string& path);

// Parses the text of a data file: a JSON array of entries and nothing but white space after it.
bool parse_data_file(std::string_view text, EntryList& entries);

// Takes the next piece of a file's content; returns 0 or the error number of the failed write.
using ContentWriter = std::function<int(std::string_view piece)>;
// Produces a file's content, handing it to the writer piece by piece; returns 0 or the first
// error the writer returned.
using ContentSource = std::function<int(const ContentWriter& write)>;

// The data file's text for `entries`, the pretty form of the array, made from the entries' compact
// texts in pieces of about 64 KiB: what a save holds in memory besides the store is that buffer.
int write_data_file(const EntryList& entries, const ContentWriter& write);

struct ReplaceOutcome {
  int error = 0;  // 0 or the error number of the step that failed
  // The directory refused a temporary file (with this error number) but the file could be
  // written: it was rewritten in place, which a crash during the save can leave cut short.
  int in_place_because = 0;
  std::string kept_as;  // where the old file was kept, with a keep_old_suffix
  // The open descriptor of the file that was replaced: closing it is what frees the old content,
  // work that the caller may do later, outside whatever it holds.
  UniqueFd replaced;
};

// Replaces the content of the file at `path` (following symbolic links) with `content` so that a
// crash at any moment leaves the old or the new content whole: a temporary file beside it,
// flushed, renamed over it, and the directory flushed. A new file gets mode 0666 less the umask;
// an existing one keeps its mode. With `keep_old_suffix`, the old file stays under its name
// plus that suffix (a counter follows when that name is taken). On failure the old file is
// untouched.
ReplaceOutcome replace_file(const std::string& path, const ContentSource& content,
                            std::string_view keep_old_suffix = {});

// What saves replace the data file with: replace_file, or a stand-in in tests.
using FileReplacer = std::function<ReplaceOutcome(const std::string& path, const ContentSource&,
                                                  std::string_view keep_old_suffix)>;

}  // namespace orvanta::model
