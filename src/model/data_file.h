// The data file on disk: read whole at start-up (data_file_load.cpp), and its text written whole
// on every save (data_file.cpp), which storage::replace_file puts in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "model/stored_entry.h"
#include "storage/replace_file.h"

namespace orvanta::model {

struct LoadedFile {
  EntryList entries;
  // The file exists as a regular file but could not be read or parsed.
  bool unreadable = false;
};

LoadedFile load_data_file(const std::string& path);

// Parses the text of a data file: a JSON array of entries and nothing but white space after it.
bool parse_data_file(std::string_view text, EntryList& entries);

// Where a text stands in a file: the offset of its first byte and its length.
struct TextPlace {
  std::uint64_t begin = 0;
  std::uint64_t size = 0;
};

// The file the last save wrote, kept open, with the list it wrote and where each entry's text
// stands in it: the next save copies the texts of the entries that did not change from there
// rather than lay them out again.
struct SavedFile {
  UniqueFd file;
  std::shared_ptr<const EntryList> entries;
  std::vector<TextPlace> places;  // one per element of `entries`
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
// Fails with the first error `write` returned, or with the error number of a failed read of the
// previous file.
Status<int> write_data_file(const EntryList& entries, const storage::ContentWriter& write,
                            const SavedFile* previous = nullptr,
                            std::vector<TextPlace>* places = nullptr, Digest* digest = nullptr);

}  // namespace orvanta::model
