// What orvanta-remind remembers of one store between runs, in a directory of its own
// (DIR/<host>_<port>.journal, locked through DIR/<host>_<port>.lock while a run holds it): when its
// last good run ended, and which reminders the run since then has notified. JSON lines: a header
// ({"journal":"orvanta-remind","version":1,"url":URL,"since":TIMESTAMP}), then one line per
// reminder notified ({"notified":KEY}), each flushed to the disk (fsync) before the next reminder
// is notified, so that a run killed at any moment repeats at most the one reminder it was
// notifying. A run that ends well replaces the journal whole (a temporary file, flushed and
// renamed) with a header alone, its own start the next run's "since"; a line cut short by a crash
// is dropped.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"
#include "client/url.h"
#include "remind/local_time.h"

namespace orvanta::remind {

class Journal {
 public:
  // The journal of `url` in `directory` (made when missing). Waits up to `wait` while another run
  // of the same store holds it. Fails with a one-line reason: the lock not had in time, the
  // journal unreadable or not one of these.
  static Result<Journal, std::string> open(const std::string& directory, const client::Url& url,
                                           std::chrono::milliseconds wait);

  const std::string& path() const { return path_; }
  // The end of the last good run; nullopt before the first.
  std::optional<Millis> since() const { return since_; }
  bool notified(const std::string& key) const { return notified_.contains(key); }

  // Records a reminder notified, on the disk before it returns.
  Status<std::string> remember(const std::string& key);
  // Records a good run that began at `start`: the next one notifies what falls due after it.
  Status<std::string> start_from(Millis start);

  Journal(Journal&&) = default;
  Journal& operator=(Journal&&) = default;

 private:
  Journal() = default;
  Status<std::string> load(std::string_view text, std::size_t& good_length);

  std::string url_;
  std::string path_;
  UniqueFd lock_;
  UniqueFd file_;
  std::optional<Millis> since_;
  std::set<std::string> notified_;
};

}  // namespace orvanta::remind
