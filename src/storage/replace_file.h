// Replacing a file's whole content so that a crash at any moment leaves the old or the new
// content whole: the new content goes to a temporary file beside it, which is flushed and renamed
// over it, and the directory is flushed. Each step that can fail is named in the error, as the
// report of a failed save names the step that failed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanta::storage {

// The steps of a replacement that can fail, in the order they run.
enum class Step {
  kResolveLinks,     // following the path's symbolic links to the file itself
  kCheckKind,        // making sure that what is replaced is a regular file (or nothing yet)
  kOpenFile,         // opening the file being replaced for writing
  kInspectFile,      // reading its mode and owner
  kCreateTemporary,  // creating the temporary file beside it
  kCopyMode,         // giving the temporary file the old file's mode
  kWriteContent,     // writing the content (into the temporary file, or in place)
  kFlushFile,        // flushing the written file to the disk
  kCloseFile,        // closing the temporary file
  kKeepOld,          // keeping the old file under another name
  kRename,           // renaming the temporary file over the old one
  kMeasureContent,   // in place: the pass over the content that finds its length
  kReserveRoom,      // in place: taking the room for the new content
  kTruncate,         // in place: cutting the file to the new content's length
};

// "rename the temporary file over the file": what a step does, for reports and tests.
std::string_view describe(Step step);

// Why a replacement failed: the step, and the error number (errno) the system gave for it or
// the content source returned, or, where no error number tells it (0), a text that does.
struct Error {
  Step step;
  int number = 0;
  std::string text;  // when `number` is 0

  // What a report says of it: the text, or the error number's ("Permission denied (os error
  // 13)").
  std::string message() const;
};

// Takes the next piece of a file's content; fails with the error number of the failed write.
using ContentWriter = std::function<Status<int>(std::string_view piece)>;
// Produces a file's content, handing it to the writer piece by piece; fails with the first error
// the writer returned, or with the error number of its own failure. `in_place` tells that the
// pieces overwrite the file being replaced, which must then not be read for them.
using ContentSource = std::function<Status<int>(const ContentWriter& write, bool in_place)>;

// What a replacement that succeeded leaves.
struct Replaced {
  // The directory refused a temporary file (with this error number) but the file could be
  // written: it was rewritten in place, which a crash during the save can leave cut short. 0
  // when the content went through a temporary file.
  int in_place_because = 0;
  std::string kept_as;  // where the old file was kept, with a keep_old_suffix
  // The open descriptor of the file that was replaced: closing it is what frees the old content,
  // work that the caller may do later, outside whatever it holds.
  UniqueFd replaced;
  // A descriptor of the new file that may be read, when it was written through a temporary file.
  UniqueFd written;
};

// Replaces the content of the file at `path` (following symbolic links) with `content`: through
// a temporary file (temp_files.h names it) so that a crash at any moment leaves the old or the
// new content whole. A new file gets mode 0666 less the umask; an existing one keeps its mode
// (and, for root, its owner). Only a regular file is replaced: where `path` leads to a FIFO, a
// device or a socket, nothing is touched and the error's text says so. With `keep_old_suffix`, the
// old file stays under its name plus that suffix (a counter follows when that name is taken). A
// failure on the way through the temporary file leaves the old file untouched and removes the
// temporary file.
//
// A directory that refuses the temporary file (EACCES, EPERM, EROFS) while the file itself may
// be written, without a keep_old_suffix, gets the file rewritten in place instead: the room for
// the new content is taken first, so that a full disk fails the save before a byte changes; then
// the old content is overwritten and cut to the new length.
Result<Replaced, Error> replace_file(const std::string& path, const ContentSource& content,
                                     std::string_view keep_old_suffix = {});

// What saves replace the data file with: replace_file, or a stand-in in tests.
using FileReplacer = std::function<Result<Replaced, Error>(
    const std::string& path, const ContentSource& content, std::string_view keep_old_suffix)>;

}  // namespace orvanta::storage
