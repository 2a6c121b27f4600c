/*
 * Keeps one pair's records in memory and mirrors them in a journal, one JSON line per change.
 * Archive::open() sorts the two URLs, derives the pair's directory from them, takes the lock and
 * only then reads the journal through load(), which replays the lines into the map and reports how
 * far the text was whole. Later changes go through append_lines() before they reach the map, so a
 * failed write leaves the map as it was. Tags and run numbers are stored in the order of the
 * sorted URLs; record_line() and load() convert between that order and the run's A and B.
 */
#include "sync/archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/digest.h"
#include "base/digits.h"
#include "base/os_error.h"
#include "json/reader.h"
#include "json/writer.h"
#include "model/entry_json.h"
#include "storage/replace_file.h"
#include "storage/temp_files.h"
#include "sync/durable_step.h"

namespace orvanta::sync {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMagic = "orvanta-sync";
constexpr std::uint64_t kVersion = 1;
// One record's entry stands two levels deep in its line (the line's object, then the entry).
constexpr std::size_t kLineDepthLimit = model::kDataFileDepthLimit + 1;

// All 16 hexadecimal digits of `value`, zeros first: the pair's directory name.
std::string hex64(std::uint64_t value) {
  // Filled from the last digit back, lowest four bits first: 0x1f gives fourteen zeros, then "1f".
  std::string text(16, '0');
  for (std::size_t at = 16; at-- > 0; value >>= 4) text[at] = hex_digit(value & 0xf);
  return text;
}

Status<std::string> make_directory(const std::string& path) {
  std::string sofar;
  // Makes one more leading part per turn: "/a/b" gives "/a", then "/a/b". The search starts at `at
  // + 1`, so a leading slash does not yield an empty first part, and npos ends the loop after the
  // whole path has been tried. Parts that exist already are passed over.
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t slash = path.find('/', at + 1);
    sofar = path.substr(0, slash);
    at = slash;
    if (sofar.empty()) continue;
    if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("cannot make the directory " + sofar + ": " + os_error_text(errno));
    }
  }
  return Ok{};
}

// A new file's name lives in its directory, so fsync on the file alone need not keep it through a
// power loss. This is best effort: a failure here is not reported.
void flush_directory(const std::string& path) {
  const UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
}

// Writes a record in the journal's order, not the run's. When `swapped`, the run's B is the
// journal's first URL, so written {2, 0} goes out as [0,2]; load() swaps it back.
std::string record_line(const model::Uuid& id, const Record& record, bool swapped) {
  const std::size_t first = swapped ? 1 : 0;
  std::string line;
  json::Writer writer(line, json::Style::kCompact);
  writer.begin_object();
  writer.key("id");
  writer.string(id.to_string());
  writer.key("entry");
  model::write_entry(writer, entry_of(id, record.fields));
  writer.key("tags");
  writer.begin_array();
  writer.string(record.tags[first]);
  writer.string(record.tags[1 - first]);
  writer.end_array();
  writer.key("written");
  writer.begin_array();
  writer.uint(record.written[first]);
  writer.uint(record.written[1 - first]);
  writer.end_array();
  writer.end_object();
  line += '\n';
  return line;
}

json::ReadStatus read_uint(json::Reader& reader, std::uint64_t& out) {
  json::Value value;
  ORVANTA_TRY(reader.read_value(value));
  if (value.kind() != json::Value::Kind::kUInt) return fail(reader.data_error("expected a count"));
  out = value.as_uint();
  return Ok{};
}

template <class T, class ReadOne>
json::ReadStatus read_pair(json::Reader& reader, std::array<T, 2>& out, ReadOne read_one) {
  ORVANTA_TRY(reader.begin_array("a pair"));
  for (T& item : out) {
    ORVANTA_TRY_ASSIGN(const bool more, reader.next_element());
    if (!more) return fail(reader.data_error("expected a pair"));
    ORVANTA_TRY(read_one(item));
  }
  return reader.end_array();
}

// One line of the journal, read into what it says.
struct Line {
  // A line with none of the keys that set a kind stays kNone; load() counts it and otherwise
  // passes over it.
  enum class Kind { kNone, kHeader, kRecord, kForget, kRuns } kind = Kind::kNone;
  // Holds the pair's id in a header, the entry's id in a record or a forget line.
  model::Uuid id;
  Record record;
  std::uint64_t runs = 0;
  std::array<std::string, 2> urls;
};

// Accepts the keys in any order; "archive", "entry", "forget" and "runs" decide the kind, the
// others only fill in values. Unknown keys are skipped, whereas a version other than kVersion
// makes the line unreadable.
json::ReadResult<Line> read_line(std::string_view text) {
  json::Reader reader(text, kLineDepthLimit);
  Line line;
  ORVANTA_TRY(reader.begin_object("a journal line"));
  const auto read_id = [&](model::Uuid& out) -> json::ReadStatus {
    std::string id;
    ORVANTA_TRY(reader.read_string(id, "an id"));
    auto parsed = model::parse_uuid(id);
    if (!parsed.ok()) return fail(reader.data_error("not an id"));
    out = *parsed;
    return Ok{};
  };
  const auto read_text = [&](std::string& out) { return reader.read_string(out, "a string"); };
  for (std::string key;;) {
    ORVANTA_TRY_ASSIGN(const bool more, reader.next_key(key));
    if (!more) break;
    ORVANTA_TRY(reader.begin_member_value());
    if (key == "archive") {
      std::string magic;
      ORVANTA_TRY(reader.read_string(magic, "a string"));
      if (magic != kMagic) return fail(reader.data_error("not an orvanta-sync journal"));
      line.kind = Line::Kind::kHeader;
    } else if (key == "version") {
      std::uint64_t version = 0;
      ORVANTA_TRY(read_uint(reader, version));
      if (version != kVersion) return fail(reader.data_error("an unknown version"));
    } else if (key == "pair") {
      ORVANTA_TRY(read_id(line.id));
    } else if (key == "urls") {
      ORVANTA_TRY(read_pair(reader, line.urls, read_text));
    } else if (key == "id") {
      ORVANTA_TRY(read_id(line.id));
    } else if (key == "entry") {
      ORVANTA_TRY_ASSIGN(const model::Entry entry, model::read_entry(reader));
      line.record.fields = synced_of(entry);
      line.kind = Line::Kind::kRecord;
    } else if (key == "tags") {
      ORVANTA_TRY(read_pair(reader, line.record.tags, read_text));
    } else if (key == "written") {
      ORVANTA_TRY(read_pair(reader, line.record.written,
                            [&](std::uint64_t& out) { return read_uint(reader, out); }));
    } else if (key == "forget") {
      ORVANTA_TRY(read_id(line.id));
      line.kind = Line::Kind::kForget;
    } else if (key == "runs") {
      ORVANTA_TRY(read_uint(reader, line.runs));
      line.kind = Line::Kind::kRuns;
    } else {
      ORVANTA_TRY(reader.skip_value());
    }
  }
  ORVANTA_TRY(reader.end_object());
  ORVANTA_TRY(reader.end_document());
  return line;
}

}  // namespace

// A relative XDG_STATE_HOME is ignored, as the result would depend on the working directory. The
// empty result means there is no default, which the caller has to check.
std::string default_archive_directory() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/orvanta-sync";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/state/orvanta-sync";
  }
  return {};
}

Result<Archive, std::string> Archive::open(const std::string& directory, const std::string& url_a,
                                           const std::string& url_b,
                                           std::chrono::milliseconds wait) {
  Archive archive;
  // Sorting makes (A, B) and (B, A) hash to the same directory and so contend for the same lock.
  // `swapped_` remembers that the run's order differs from the sorted one.
  archive.swapped_ = url_b < url_a;
  archive.urls_ = archive.swapped_ ? std::array{url_b, url_a} : std::array{url_a, url_b};
  Digest digest;
  digest.update(archive.urls_[0]);
  // The separator keeps the boundary between the URLs in the hash: without it "ab" + "c" and "a" +
  // "bc" would feed it the same bytes.
  digest.update("\n");
  digest.update(archive.urls_[1]);
  archive.path_ = directory + "/" + hex64(digest.value());
  archive.journal_path_ = archive.path_ + "/journal";
  ORVANTA_TRY(make_directory(archive.path_));

  // The lock has a file of its own because compaction renames a new file over the journal; a lock
  // on the journal would stay with the replaced file.
  const std::string lock_path = archive.path_ + "/lock";
  archive.lock_.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!archive.lock_.valid()) {
    return fail("cannot open " + lock_path + ": " + os_error_text(errno));
  }
  const auto give_up = std::chrono::steady_clock::now() + wait;
  // The lock is tried at least once, even with a `wait` of zero, then about every 100 ms until the
  // deadline. It is held for as long as `lock_` keeps the descriptor open.
  while (::flock(archive.lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return fail("cannot lock " + lock_path + ": " + os_error_text(errno));
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      return fail("another run of this pair holds " + lock_path);
    }
    std::this_thread::sleep_for(100ms);
  }

  // Must come after the lock: from here on no other run of this pair is compacting, and this one
  // has not begun to.
  storage::remove_stale_temp_files(archive.journal_path_);
  // With O_APPEND writes go to the current end of the file, so after the cuts below the next line
  // lands right at the new end, wherever reading stopped.
  archive.journal_.reset(
      ::open(archive.journal_path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!archive.journal_.valid()) {
    return fail("cannot open " + archive.journal_path_ + ": " + os_error_text(errno));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got =
        retry_on_interrupt([&] { return ::read(archive.journal_.get(), buffer, sizeof buffer); });
    if (got < 0) return fail("cannot read " + archive.journal_path_ + ": " + os_error_text(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.empty()) {
    archive.pair_ = model::Uuid::random_v4();
    ORVANTA_TRY(archive.append_lines(archive.header()));
    ORVANTA_TRY(archive.flush_to_disk());
    // The journal may just have been created, so its name needs flushing as well as its content.
    flush_directory(archive.path_);
    return archive;
  }
  std::size_t good_length = 0;
  ORVANTA_TRY(archive.load(text, good_length));
  if (good_length == 0) {
    // Only the header was being written when a crash came: nothing was recorded yet.
    if (::ftruncate(archive.journal_.get(), 0) != 0) {
      return fail("cannot empty " + archive.journal_path_ + ": " + os_error_text(errno));
    }
    archive.pair_ = model::Uuid::random_v4();
    ORVANTA_TRY(archive.append_lines(archive.header()));
    return archive;
  }
  if (good_length < text.size()) {
    // A line cut short by a crash: dropped, so that the next line starts on its own.
    if (::ftruncate(archive.journal_.get(), static_cast<off_t>(good_length)) != 0) {
      return fail("cannot cut the torn end of " + archive.journal_path_ + ": " +
                  os_error_text(errno));
    }
  }
  return archive;
}

// Replays the journal in order. `good_length` ends just past the last line accepted, and open()
// cuts the file there; it stays 0 when not even the header was whole.
Status<std::string> Archive::load(std::string_view text, std::size_t& good_length) {
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // Last means that nothing follows the line, whether or not it has its newline. Only such a
    // line may be dropped as torn; an unreadable one with more after it is an error.
    const bool last = end == std::string_view::npos || end + 1 == text.size();
    ++number;
    auto line = read_line(text.substr(at, end == std::string_view::npos ? end : end - at));
    // A line without its newline is refused even if it parses, since the next append would run on
    // in the same line.
    if (!line.ok() || end == std::string_view::npos) {
      if (last) break;  // torn by a crash while it was appended
      return fail(journal_path_ + " is damaged at line " + std::to_string(number) +
                  (line.ok() ? "" : ": " + line.error().detail()));
    }
    Line& read = *line;
    // True in both bad cases: a first line that is no header, and a header further down.
    if ((number == 1) != (read.kind == Line::Kind::kHeader)) {
      return fail(journal_path_ + " is damaged at line " + std::to_string(number) +
                  ": the header must come first, once");
    }
    switch (read.kind) {
      case Line::Kind::kHeader:
        // The directory name is only a hash of the URLs, so the URLs themselves are compared
        // before any record is used.
        if (read.urls != urls_) {
          return fail(journal_path_ + " belongs to the pair " + read.urls[0] + " " + read.urls[1]);
        }
        pair_ = read.id;
        break;
      case Line::Kind::kRecord:
        // From the journal's order back to the run's, undoing what record_line() did.
        if (swapped_) {
          std::swap(read.record.tags[0], read.record.tags[1]);
          std::swap(read.record.written[0], read.record.written[1]);
        }
        records_[read.id] = std::move(read.record);
        break;
      case Line::Kind::kForget:
        records_.erase(read.id);
        break;
      case Line::Kind::kRuns:
        runs_ = read.runs;
        break;
      case Line::Kind::kNone:
        break;
    }
    // Counts superseded and forgotten lines too; compact_if_grown() compares this total with what
    // the state needs.
    ++lines_;
    at = end + 1;
    good_length = at;
  }
  return Ok{};
}

// Null when the id is unknown. The pointer leads into the map: a later keep() of the same id
// changes the record behind it, and forget() leaves it dangling.
const Record* Archive::find(const model::Uuid& id) const {
  const auto found = records_.find(id);
  return found == records_.end() ? nullptr : &found->second;
}

std::string Archive::header() const {
  std::string line;
  json::Writer writer(line, json::Style::kCompact);
  writer.begin_object();
  writer.key("archive");
  writer.string(kMagic);
  writer.key("version");
  writer.uint(kVersion);
  writer.key("pair");
  writer.string(pair_.to_string());
  writer.key("urls");
  writer.begin_array();
  writer.string(urls_[0]);
  writer.string(urls_[1]);
  writer.end_array();
  writer.end_object();
  return line + "\n";
}

// Callers pass whole lines, each with its newline, since `lines_` grows by the newlines counted.
// The text is handed to the system but not flushed to the disk.
Status<std::string> Archive::append_lines(const std::string& lines) {
  durable_step("append to the archive");
  if (const int error = write_all(journal_.get(), lines); error != 0) {
    return fail("cannot write " + journal_path_ + ": " + os_error_text(error));
  }
  lines_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  return Ok{};
}

Status<std::string> Archive::flush_to_disk() {
  if (::fsync(journal_.get()) != 0) {
    return fail("cannot flush " + journal_path_ + ": " + os_error_text(errno));
  }
  return Ok{};
}

Status<std::string> Archive::keep(const model::Uuid& id, const Record& record) {
  ORVANTA_TRY(append_lines(record_line(id, record, swapped_)));
  records_[id] = record;
  return Ok{};
}

// Appends a line even when the id has no record; replaying it then erases nothing.
Status<std::string> Archive::forget(const model::Uuid& id) {
  ORVANTA_TRY(append_lines("{\"forget\":\"" + id.to_string() + "\"}\n"));
  records_.erase(id);
  return Ok{};
}

// The first flush puts the records on the disk before the counter that covers them, so a crash
// cannot leave the counter without them. The second makes the counter itself durable before
// `runs_` changes.
Status<std::string> Archive::count_run(std::uint64_t runs) {
  ORVANTA_TRY(flush_to_disk());
  ORVANTA_TRY(append_lines("{\"runs\":" + std::to_string(runs) + "}\n"));
  ORVANTA_TRY(flush_to_disk());
  runs_ = runs;
  return Ok{};
}

// The map's order is arbitrary, which does no harm: each id has one line here, so no record line
// depends on another.
std::string Archive::snapshot() const {
  std::string text = header();
  if (runs_) text += "{\"runs\":" + std::to_string(*runs_) + "}\n";
  for (const auto& [id, record] : records_) text += record_line(id, record, swapped_);
  return text;
}

Status<std::string> Archive::compact_if_grown() {
  // One line per record, plus the header and the run counter. With 10 records that is 12, and the
  // journal is rewritten once it exceeds 2 * 12 + 64 = 88 lines; the 64 spares small journals
  // constant rewriting.
  const std::size_t needed = records_.size() + 2;
  if (lines_ <= 2 * needed + 64) return Ok{};
  const std::string text = snapshot();
  durable_step("compact the archive");
  auto replaced = storage::replace_file(
      journal_path_, [&](const storage::ContentWriter& write, bool) { return write(text); });
  if (!replaced.ok()) {
    return fail("cannot compact " + journal_path_ + ": " +
                std::string(storage::describe(replaced.error().step)) + ": " +
                replaced.error().message());
  }
  // The old descriptor still refers to the replaced file, so lines appended through it would be
  // lost to the next open.
  journal_.reset(::open(journal_path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  if (!journal_.valid()) {
    return fail("cannot open " + journal_path_ + ": " + os_error_text(errno));
  }
  // Without a run counter the snapshot has one line fewer than `needed`.
  lines_ = needed - (runs_ ? 0 : 1);
  return Ok{};
}

}  // namespace orvanta::sync
