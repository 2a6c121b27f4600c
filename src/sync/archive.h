// The archive of one pair of stores: the last state both agreed on, per entry id, kept in a
// directory of its own as an append-only journal of JSON lines. Each change is written to the
// journal before the call returns (so that it survives the process), and flush_to_disk() takes what
// was written to the disk (fsync), so that it survives the machine; a line cut short by a crash is
// dropped when the journal is next opened. An archive that lags behind the stores is safe (a run
// then finds both holding the same value, or both without the entry, and records that), one
// ahead of them is not: a change is recorded only once both stores hold it, and the run counter
// only once both markers count it, flushed first. A journal grown to
// more than twice its records is compacted: rewritten whole through a temporary file and a rename,
// so that a crash leaves the old or the new one. A lock (flock on a file beside it) keeps a second
// run of the same pair out while one runs.
//
// The journal's lines: a header naming the pair ({"archive":"orvanta-sync","version":1,"pair":
// UUID,"urls":[URL,URL]}), then records ({"id":..,"entry":{..},"tags":[..,..],"written":[..,..]}),
// forgotten ids ({"forget":ID}) and run counters ({"runs":N}); the last line for an id wins.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "base/unique_fd.h"
#include "model/entry.h"
#include "sync/fields.h"

namespace orvanta::sync {

// The sides of a run: A (the hub, whose values win conflicts) and B.
enum Side : std::size_t { kA = 0, kB = 1 };
constexpr Side other(Side side) { return side == kA ? kB : kA; }

// One entry as both stores last held it.
struct Record {
  Synced fields;
  std::array<std::string, 2> tags;  // its entity tag on A and on B then
  // The run that last wrote it to A and to B (0: never): a store whose marker has not counted
  // that run yet may not have kept the write.
  std::array<std::uint64_t, 2> written{};

  friend bool operator==(const Record&, const Record&) = default;
};

class Archive {
 public:
  // The archive of the pair (url_a, url_b) in `directory` (made when missing): the same for
  // either order of the URLs. Waits up to `wait` for another run's lock. Fails with a one-line
  // reason: the lock not had in time, the journal unreadable or damaged.
  static Result<Archive, std::string> open(const std::string& directory, const std::string& url_a,
                                           const std::string& url_b,
                                           std::chrono::milliseconds wait);

  // "DIR/1f0c4e5a9b3d2c10": the pair's own directory.
  const std::string& path() const { return path_; }
  // Identifies the pair in the stores' markers; made with the archive.
  const model::Uuid& pair() const { return pair_; }
  // The last run counted on both stores' markers; nullopt before the first run made them.
  std::optional<std::uint64_t> runs() const { return runs_; }
  const std::unordered_map<model::Uuid, Record, UuidHash>& records() const { return records_; }
  const Record* find(const model::Uuid& id) const;

  // Each of these appends one line; count_run flushes everything before and after its line.
  Status<std::string> keep(const model::Uuid& id, const Record& record);
  Status<std::string> forget(const model::Uuid& id);
  Status<std::string> count_run(std::uint64_t runs);
  // Takes what was appended to the disk.
  Status<std::string> flush_to_disk();
  // Rewrites the journal when it holds more than twice the lines it needs.
  Status<std::string> compact_if_grown();

  Archive(Archive&&) = default;
  Archive& operator=(Archive&&) = default;

 private:
  Archive() = default;
  Status<std::string> load(std::string_view text, std::size_t& good_length);
  Status<std::string> append_lines(const std::string& lines);
  std::string header() const;
  std::string snapshot() const;

  std::string path_;
  std::string journal_path_;
  std::array<std::string, 2> urls_;  // in the journal's order
  bool swapped_ = false;             // the run's A is the journal's second URL
  model::Uuid pair_;
  std::optional<std::uint64_t> runs_;
  std::unordered_map<model::Uuid, Record, UuidHash> records_;
  std::size_t lines_ = 0;
  UniqueFd lock_;
  UniqueFd journal_;
};

// The default directory of archives: $XDG_STATE_HOME/orvanta-sync, else
// $HOME/.local/state/orvanta-sync; empty when neither variable is set.
std::string default_archive_directory();

}  // namespace orvanta::sync
