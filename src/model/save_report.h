// SaveReport: what one save of the data file did, for the caller of AppState::save to tell on
// the console; the save itself prints nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "model/data_file.h"
#include "model/held_lock.h"
#include "model/stored_entry.h"
#include "storage/replace_file.h"

namespace orvanta::model {

// A report holds the save's turn until it is dropped: the caller writes its lines and then drops
// it, and the next save begins only then, so that the reports come out in the order the saves
// wrote the file.
class [[nodiscard]] SaveReport {
 public:
  enum class Stream { kOutput, kError };  // standard output, standard error
  struct Line {
    Stream stream;
    std::string text;  // one whole line, its line feed included
  };

  // What a save leaves to be freed after its turn: the file it replaced (closing it frees the
  // old content), the list it wrote and what the save before it wrote. The next save need not
  // wait for that work.
  struct Leftovers {
    UniqueFd replaced;
    std::shared_ptr<const EntryList> list;
    std::optional<SavedFile> previous;
  };

  SaveReport(Status<storage::Error> outcome, std::vector<Line> lines, HeldLock turn,
             Leftovers leftovers)
      : leftovers_(std::move(leftovers)),
        outcome_(std::move(outcome)),
        lines_(std::move(lines)),
        turn_(std::move(turn)) {}

  // Success, or the step of the file's replacement that failed, with its error.
  const Status<storage::Error>& outcome() const { return outcome_; }
  // The lines that tell the outcome, to be written in this order, each whole.
  const std::vector<Line>& lines() const { return lines_; }

 private:
  // Destroyed in the reverse order: the turn is given up first, the leftovers freed last.
  Leftovers leftovers_;
  Status<storage::Error> outcome_;
  std::vector<Line> lines_;
  HeldLock turn_;
};

}  // namespace orvanta::model
