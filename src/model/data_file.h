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

// Where an entry's text starts in a data file's text, and the digest of the bytes that the save
// which wrote it wrote there.
struct TextPlace {
  std::uint64_t begin = 0;
  std::uint64_t digest = 0;
};

// Where each entry's text stands in a data file's text. The texts follow one another with one
// separator between them, so that each ends where the next one's separator begins, and the last
// where the closing bracket's line does.
struct TextLayout {
  std::vector<TextPlace> places;  // one per entry, in order
  std::uint64_t size = 0;         // of the whole text

  // The offset just past the text of entry `i`.
  std::uint64_t end_of(std::size_t i) const;
};

// The file the last save wrote, kept open, with the list it wrote and where each entry's text
// stands in it: the next save copies the texts of the entries that did not change from there
// rather than lay them out again, checking each as it copies it.
struct SavedFile {
  UniqueFd file;
  std::shared_ptr<const EntryList> entries;
  TextLayout layout;  // one place per element of `entries`
};

// What write_data_file fails with when the copy from the previous file failed: a read failed or
// came short, or the bytes read were not those its save wrote (something else wrote into the
// file). No error number is negative.
inline constexpr int kCopyFailed = -1;

// The data file's text for `entries`, the pretty form of the array, handed to `write` in pieces
// of about 64 KiB: what a save holds in memory besides the store is that buffer. The texts of
// entries that stand in `previous` (when given) in the same order are copied from its file, each
// checked as it is read against the digest of what its save wrote there (and the separators
// between them against what they must be), so that only bytes this process wrote are copied;
// the others are laid out from their compact texts. Where each text lands, with its digest,
// goes to `layout`.
// Fails with the first error `write` returned, or with kCopyFailed: the text is then cut short,
// and the caller starts it again without `previous`.
Status<int> write_data_file(const EntryList& entries, const storage::ContentWriter& write,
                            const SavedFile* previous = nullptr, TextLayout* layout = nullptr);

}  // namespace orvanta::model
