// The data file on disk: reading it whole at start-up and replacing it whole on every save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "model/stored_entry.h"

namespace orvanta::model {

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
// error the writer returned. `in_place` tells that the pieces overwrite the file being replaced,
// which must then not be read for them.
using ContentSource = std::function<int(const ContentWriter& write, bool in_place)>;

// Where a text stands in a file.
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t size = 0;
};

// A digest of a byte stream fed in pieces cut anywhere: for telling whether a file still holds
// what was written to it, not for telling texts apart against an adversary.
class Digest {
 public:
  void update(std::string_view bytes);
  std::uint64_t value() const;
  std::uint64_t length() const { return length_; }

 private:
  static constexpr std::size_t kBlock = 32;  // four words, mixed in four independent lanes
  void mix(const char* block);

  std::uint64_t lanes_[4] = {0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0,
                             0x082efa98ec4e6c89};
  char pending_[kBlock] = {};  // bytes not yet mixed in, fewer than a block
  std::size_t pending_count_ = 0;
  std::uint64_t length_ = 0;
};

// The file the last save wrote, kept open, with the list it wrote and where each entry's text
// stands in it: the next save copies the texts of the entries that did not change from there
// rather than lay them out again.
struct SavedFile {
  UniqueFd file;
  std::shared_ptr<const EntryList> entries;
  std::vector<ByteRange> places;  // one per element of `entries`
  std::uint64_t size = 0;
  std::uint64_t digest = 0;  // of the whole text written

  // Whether the file still holds exactly what the save wrote: its size and its digest, read
  // back now (from the page cache, as a rule). Anything that changed it since, the program
  // itself writing it in place included, makes the next save lay out every entry anew.
  bool intact() const;
};

// The data file's text for `entries`, the pretty form of the array, handed to `write` in pieces
// of about 64 KiB: what a save holds in memory besides the store is that buffer. The texts of
// entries that stand in `previous` (when given) in the same order are copied from its file, the
// others laid out from their compact texts; where each text lands goes to `places`, and the
// digest of the whole text to `digest`.
int write_data_file(const EntryList& entries, const ContentWriter& write,
                    const SavedFile* previous = nullptr, std::vector<ByteRange>* places = nullptr,
                    Digest* digest = nullptr);

struct ReplaceOutcome {
  int error = 0;  // 0 or the error number of the step that failed
  // The directory refused a temporary file (with this error number) but the file could be
  // written: it was rewritten in place, which a crash during the save can leave cut short.
  int in_place_because = 0;
  std::string kept_as;  // where the old file was kept, with a keep_old_suffix
  // The open descriptor of the file that was replaced: closing it is what frees the old content,
  // work that the caller may do later, outside whatever it holds.
  UniqueFd replaced;
  // A descriptor of the new file that may be read, when it was written through a temporary file.
  UniqueFd written;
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
