#include "remind/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "json/reader.h"
#include "json/writer.h"
#include "remind/repeat.h"
#include "storage/replace_file.h"
#include "storage/state_directory.h"
#include "storage/temp_files.h"

namespace orvanta::remind {
namespace {

constexpr std::string_view kMagic = "orvanta-remind";
constexpr std::uint64_t kVersion = 1;

// The keys are written in alphabetical order, but load looks them up by name and does not depend
// on it.
std::string header_line(const std::string& url, Millis since) {
  std::string line;
  json::Writer writer(line, json::Style::kCompact);
  writer.begin_object();
  writer.key("journal");
  writer.string(kMagic);
  writer.key("since");
  writer.string(iso_text(since));
  writer.key("url");
  writer.string(url);
  writer.key("version");
  writer.uint(kVersion);
  writer.end_object();
  line.push_back('\n');
  return line;
}

// JSON escapes a line feed inside the key, so each record stays on one line, as load requires.
std::string notified_line(const std::string& key) {
  std::string line;
  json::Writer writer(line, json::Style::kCompact);
  writer.begin_object();
  writer.key("notified");
  writer.string(key);
  writer.end_object();
  line.push_back('\n');
  return line;
}

}  // namespace

Result<Journal, std::string> Journal::open(const std::string& directory, const client::Url& url,
                                           std::chrono::milliseconds wait) {
  Journal journal;
  journal.url_ = url.text();
  const std::string base = directory + "/" + url.host + "_" + std::to_string(url.port);
  journal.path_ = base + ".journal";
  ORVANTA_TRY(storage::make_directories(directory));
  // The lock is a file of its own because start_from renames a new file over the journal; a lock
  // on the journal itself would stay with the replaced file.
  auto lock = storage::lock_file(base + ".lock", wait);
  if (!lock.ok()) {
    if (lock.error().held)
      return fail("another run for " + journal.url_ + " holds " + base + ".lock");
    return fail(std::move(lock.error().message));
  }
  journal.lock_ = std::move(lock).value();

  // Done only under the lock, when no other run of this store can be in the middle of replacing
  // the journal.
  storage::remove_stale_temp_files(journal.path_);
  // O_APPEND puts each write at the file's current end. Without it, the offset left by the reading
  // would lie past the end once a torn line is cut, and the next write would leave a gap.
  journal.file_.reset(::open(journal.path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!journal.file_.valid()) {
    return fail("cannot open " + journal.path_ + ": " + os_error_text(errno));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(journal.file_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read " + journal.path_ + ": " + os_error_text(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t good_length = 0;
  ORVANTA_TRY(journal.load(text, good_length));
  // The torn bytes must go before anything is appended, or the next record would join them into
  // one unreadable line.
  if (good_length < text.size() &&
      ::ftruncate(journal.file_.get(), static_cast<off_t>(good_length)) != 0) {
    return fail("cannot cut the torn end of " + journal.path_ + ": " + os_error_text(errno));
  }
  return journal;
}

// Accepts complete lines only. good_length ends up just past the last line feed accepted, and an
// empty text leaves it 0 and since_ unset.
Status<std::string> Journal::load(std::string_view text, std::size_t& good_length) {
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // A last line without its line feed was being written when the run ended: dropped.
    if (end == std::string_view::npos) break;
    ++number;
    // Counts lines from 1 and reads `number` when called, so the message names the line being
    // read.
    const auto damaged = [&](std::string_view why) {
      return fail(path_ + " is damaged at line " + std::to_string(number) + ": " +
                  std::string(why) + " (remove it to start afresh)");
    };
    auto line = json::parse(text.substr(at, end - at), 2);
    if (!line.ok()) return damaged(line.error().detail());
    // The header must identify the file and its version before any later line is believed.
    if (number == 1) {
      const json::Value* magic = member(*line, "journal");
      const json::Value* version = member(*line, "version");
      const json::Value* since = member(*line, "since");
      if (magic == nullptr || magic->kind() != json::Value::Kind::kString ||
          magic->as_string() != kMagic) {
        return damaged("not a journal of orvanta-remind");
      }
      if (version == nullptr || version->kind() != json::Value::Kind::kUInt ||
          version->as_uint() != kVersion) {
        return damaged("an unknown version");
      }
      since_ = since ? read_timestamp(*since) : std::nullopt;
      if (!since_) return damaged("no time it ran last");
    } else {
      const json::Value* key = member(*line, "notified");
      if (key == nullptr || key->kind() != json::Value::Kind::kString) {
        return damaged("not a reminder notified");
      }
      notified_.insert(key->as_string());
    }
    at = end + 1;
    // Moves only after the line was accepted, so it never covers a line not yet checked.
    good_length = at;
  }
  return Ok{};
}

// Write, flush, then insert: notified_ gains the key only once the record is on the disk.
Status<std::string> Journal::remember(const std::string& key) {
  if (const int error = write_all(file_.get(), notified_line(key)); error != 0) {
    return fail("cannot write " + path_ + ": " + os_error_text(error));
  }
  if (::fsync(file_.get()) != 0) return fail("cannot flush " + path_ + ": " + os_error_text(errno));
  notified_.insert(key);
  return Ok{};
}

// The file is replaced first and the memory changed last, so a failure on the way leaves since_
// and notified_ as they were.
Status<std::string> Journal::start_from(Millis start) {
  const std::string text = header_line(url_, start);
  auto replaced = storage::replace_file(
      path_, [&](const storage::ContentWriter& write, bool) { return write(text); });
  if (!replaced.ok()) {
    return fail("cannot write " + path_ + ": " +
                std::string(storage::describe(replaced.error().step)) + ": " +
                replaced.error().message());
  }
  // The old descriptor still refers to the file that was renamed over; records appended through it
  // would be lost to the next run. O_CREAT is left out because the replacement has just made the
  // file.
  file_.reset(::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  if (!file_.valid()) return fail("cannot open " + path_ + ": " + os_error_text(errno));
  since_ = start;
  notified_.clear();
  return Ok{};
}

}  // namespace orvanta::remind
