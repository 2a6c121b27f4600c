/*
 * Carries out one sync run between two stores. run() opens the archive and hands it to a Runner,
 * whose go() lists both stores, checks their markers against the archive, and decides a Plan for
 * each id before the first write. Plans that write to one store run on one thread per store, the
 * rest one after another, and a finished write plan updates the archive. The markers are counted
 * last, so a write numbered above a store's marker is known to be unconfirmed. State that both
 * threads change is atomic or behind a mutex.
 */
#include "sync/run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/joining_thread.h"
#include "client/entries.h"
#include "json/reader.h"
#include "model/timestamp.h"
#include "sync/archive.h"
#include "sync/durable_step.h"
#include "sync/fields.h"
#include "sync/merge.h"
#include "sync/note.h"

namespace orvanta::sync {
namespace {

using Clock = std::chrono::steady_clock;
using model::Entry;
using model::Uuid;

// The template of the marker entries, which are not synced and which the page does not show.
constexpr std::string_view kMarkerType = "orvanta-sync";

constexpr const char* kSideNames[] = {"A", "B"};

// Lines for people: whole lines, from any thread, never interleaved; progress on a terminal is
// one line rewritten in place.
class Output {
 public:
  void out(const std::string& line) { write(stdout, line); }
  void err(const std::string& line) { write(stderr, "orvanta-sync: " + line); }

  // Entries done of the total, once the run has lasted a second, at most once a second (every
  // tenth of a second on a terminal).
  void progress(std::size_t done, std::size_t total) {
    const auto now = Clock::now();
    std::lock_guard hold(mutex_);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const auto every = terminal ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    // Quiet for the first second, then held to one line per interval. The first line waits for no
    // interval, as shown_ is still false.
    if (now - start_ < std::chrono::seconds(1) || (shown_ && now - last_ < every)) return;
    if (done == total && !shown_) return;
    last_ = now;
    shown_ = true;
    const std::string text =
        "orvanta-sync: " + std::to_string(done) + " of " + std::to_string(total) + " entries done";
    if (terminal) {
      std::fprintf(stderr, "\r%s", text.c_str());
      open_line_ = true;
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
  }

 private:
  void write(std::FILE* stream, const std::string& line) {
    std::lock_guard hold(mutex_);
    // progress() leaves the terminal's cursor on its line; ending that line first keeps this text
    // from landing behind it.
    if (open_line_) {
      std::fputc('\n', stderr);
      open_line_ = false;
    }
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
  }

  // Held for each line written and for the fields below, as both worker threads report through one
  // Output.
  std::mutex mutex_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_;
  bool shown_ = false;
  bool open_line_ = false;
};

std::string quote(const std::string& title) { return "\u201c" + title + "\u201d"; }

// Whether tag `a` names a later moment than tag `b` (tags are timestamp texts).
bool later(const std::string& a, const std::string& b) {
  // Parsed moments are compared when both texts parse, plain text order otherwise. Equal tags are
  // not later, so a differing entry whose tag did not move is not taken for an edit by this test.
  const auto ta = model::parse_timestamp(a);
  const auto tb = model::parse_timestamp(b);
  if (ta.ok() && tb.ok()) return *ta > *tb;
  return a > b;
}

// This pair's marker on a store: its runs counter, when the entry is one.
std::optional<std::uint64_t> marker_runs(const Entry& entry, const Uuid& pair) {
  if (entry.template_type != kMarkerType) return std::nullopt;
  auto details = json::parse(entry.details.text(), json::kRequestDepthLimit + 1);
  if (!details.ok() || details->kind() != json::Value::Kind::kObject) return std::nullopt;
  // The keys are looked at in whatever order they come, so the pair is checked at the end. A
  // marker for another pair, or one without an unsigned runs member, gives nullopt.
  std::optional<std::uint64_t> runs;
  bool ours = false;
  for (const auto& [key, value] : details->as_object()) {
    if (key == "pair" && value.kind() == json::Value::Kind::kString) {
      ours = value.as_string() == pair.to_string();
    } else if (key == "runs" && value.kind() == json::Value::Kind::kUInt) {
      runs = value.as_uint();
    }
  }
  return ours ? runs : std::nullopt;
}

Entry marker_entry(const Uuid& id, const Uuid& pair, std::uint64_t runs,
                   const std::string& other_url) {
  Entry marker;
  marker.id = id;
  marker.template_type = std::string(kMarkerType);
  marker.title = "orvanta-sync marker";
  marker.description = "Kept by orvanta-sync, which syncs this store with " + other_url +
                       ": it tells the next run that this store still holds what it saved. "
                       "Deleting it makes the next run refuse.";
  marker.status = model::default_status();
  // Canonical text as it stands: the keys in order, no white space.
  marker.details = model::JsonText::from_canonical("{\"pair\":\"" + pair.to_string() +
                                                   "\",\"runs\":" + std::to_string(runs) + "}");
  marker.created_at = model::Timestamp::now();
  return marker;
}

// One side of the sync: its client, what it listed at the start, and what this run has added or
// removed. `entries` points into `listed`, so `listed` must stay as it is once index() has run.
// While the threads run, `entries` is read without a lock because it no longer changes; `held` and
// `made` do change and are used under `mutex`.
struct Store {
  Store(Side s, const client::Url& url, std::chrono::milliseconds timeout)
      : side(s), client(url, timeout) {}

  Side side;
  client::EntriesClient client;
  std::vector<Entry> listed;
  std::unordered_map<Uuid, const Entry*, UuidHash> entries;  // the synced ones, the first per id
  std::unordered_set<Uuid, UuidHash> duplicates;
  std::unordered_set<Uuid, UuidHash> held;  // every id the store holds now, markers included
  std::unordered_map<Uuid, std::string, UuidHash> made;  // the tags of the entries made this run
  std::optional<Entry> marker;
  std::string marker_tag;
  std::uint64_t confirmed = 0;    // the marker's runs counter (0 without a marker)
  bool reset = false;             // --accept-reset
  std::atomic<bool> down{false};  // a request failed on the way: no more writes this run
  std::mutex mutex;               // `held`, while both sides write at once

  std::string name() const {
    return std::string(kSideNames[side]) + " (" + client.url().text() + ")";
  }

  // Knows the listing and nothing later: an entry made during the run is found through holds() and
  // tag_of() instead.
  const Entry* find(const Uuid& id) const {
    const auto found = entries.find(id);
    return found == entries.end() ? nullptr : found->second;
  }
  bool holds(const Uuid& id) {
    std::lock_guard hold(mutex);
    return held.contains(id);
  }
  void add(const Uuid& id, std::string tag) {
    std::lock_guard hold(mutex);
    held.insert(id);
    made[id] = std::move(tag);
  }
  // The tag of the entry `id` as listed, or as made this run; nullopt when it is neither.
  std::optional<std::string> tag_of(const Uuid& id) {
    if (const Entry* entry = find(id)) return client::entity_tag(*entry);
    std::lock_guard hold(mutex);
    const auto found = made.find(id);
    if (found == made.end()) return std::nullopt;
    return found->second;
  }

  // Runs after `listed` is filled and before the worker threads start, which is why it takes no
  // lock. Of several markers for the pair the highest counter wins: with 4 and 6, confirmed
  // becomes 6. Markers of other pairs are kept out of `entries` as well, but their ids still count
  // as held.
  void index(const Uuid& pair) {
    for (const Entry& entry : listed) {
      held.insert(entry.id);
      if (entry.template_type == kMarkerType) {
        const auto runs = marker_runs(entry, pair);
        if (runs && (!marker || *runs > confirmed)) {
          marker = entry;
          marker_tag = client::entity_tag(entry);
          confirmed = *runs;
        }
        continue;
      }
      if (!entries.emplace(entry.id, &entry).second) duplicates.insert(entry.id);
    }
  }
};

// What one side's copy of an entry is, against the archive.
enum class State {
  kAbsent,     // not held, and not in the archive
  kDeleted,    // not held, but both held it at the last sync
  kUnchanged,  // as at the last sync (or a write of ours that it did not keep)
  kChanged,    // edited since, or new
  kStale,      // differs, with a tag older than at the last sync: not taken as an edit
};

enum class Op { kNone, kCreate, kUpdate, kDelete };

// What is to happen to one id, filled in by decide() and carried out by execute(). kRecord and
// kForget touch the archive alone, kWrite has at least one operation in `ops`, which is indexed by
// Side, and kLeave carries a reason and changes nothing.
struct Plan {
  Uuid id;
  std::string title;  // for reports
  enum class Kind { kNothing, kRecord, kForget, kWrite, kLeave } kind = Kind::kNothing;
  std::string reason;  // kLeave
  Synced value;        // the agreed value (kRecord, kWrite without deletes)
  std::array<Op, 2> ops{Op::kNone, Op::kNone};
  std::vector<FieldConflict> conflicts;
  std::vector<std::string> from_b;

  // A plan with conflicts also writes a note to both stores, so it counts as two-sided even if a
  // single store's entry changes.
  bool one_sided() const {
    return conflicts.empty() && (ops[kA] == Op::kNone || ops[kB] == Op::kNone);
  }
  bool deletes() const { return ops[kA] == Op::kDelete || ops[kB] == Op::kDelete; }
};

// For an entry still held, content decides before tags, and tags before run numbers. A written
// number above the store's marker is a write the store answered but may have lost: with the marker
// at 5, a missing entry written in run 6 is kUnchanged, not a deletion, while one written in run 4
// is kDeleted.
State state_of(const Store& store, const Entry* entry, const Record* record) {
  const Side s = store.side;
  if (entry == nullptr) {
    if (record == nullptr) return State::kAbsent;
    // Written by a run the store's marker has not counted: the store may have lost it.
    return record->written[s] > store.confirmed ? State::kUnchanged : State::kDeleted;
  }
  if (record == nullptr) return State::kChanged;
  if (synced_of(*entry) == record->fields) return State::kUnchanged;
  if (later(client::entity_tag(*entry), record->tags[s])) return State::kChanged;
  if (record->written[s] > store.confirmed) return State::kUnchanged;
  // Here the content differs, the tag is not newer, and the marker covers the last write. With
  // --accept-reset the store's present state is taken as it stands, so the difference counts as an
  // edit.
  return store.reset ? State::kChanged : State::kStale;
}

std::vector<std::string> differing_fields(const Synced& a, const Synced& b) {
  std::vector<std::string> names;
  for (const char* name : kFieldNames) {
    if (field_value(a, name) != field_value(b, name)) names.emplace_back(name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Works from the listings and the record alone and writes nothing. The cases that must be left
// come first, because what follows relies on them: one copy per side, no stale side, and equal
// template types, which merge() requires. Deletions come next, then edits.
Plan decide(const Uuid& id, const Record* record, Store& a_store, Store& b_store) {
  std::array<Store*, 2> stores{&a_store, &b_store};
  std::array<const Entry*, 2> entries{a_store.find(id), b_store.find(id)};
  Plan plan;
  plan.id = id;
  const Entry* any = entries[kA] != nullptr ? entries[kA] : entries[kB];
  plan.title = any != nullptr ? any->title : record != nullptr ? record->fields.title : "";
  const auto leave = [&](std::string reason) {
    plan.kind = Plan::Kind::kLeave;
    plan.reason = std::move(reason);
    return plan;
  };
  for (Store* store : stores) {
    if (store->duplicates.contains(id)) {
      return leave("more than one entry on " + store->name() + " has this id");
    }
  }
  std::array<State, 2> states{state_of(a_store, entries[kA], record),
                              state_of(b_store, entries[kB], record)};
  for (Side s : {kA, kB}) {
    if (states[s] == State::kStale) {
      return leave("on " + stores[s]->name() +
                   " it differs from the last sync but its tag is older (a restored backup, or "
                   "a clock set back?): not taken as an edit");
    }
  }
  if (entries[kA] != nullptr && entries[kB] != nullptr &&
      entries[kA]->template_type != entries[kB]->template_type) {
    return leave("its template_type differs: " + entries[kA]->template_type + " on A, " +
                 entries[kB]->template_type + " on B; both kept");
  }
  for (Side s : {kA, kB}) {
    if (record != nullptr && entries[s] != nullptr &&
        entries[s]->template_type != record->fields.template_type) {
      return leave("its template_type on " + stores[s]->name() + " is " +
                   entries[s]->template_type + ", at the last sync " +
                   record->fields.template_type + "; both kept");
    }
  }

  // A deleted side has a record and no entry, so the other side's state settles the matter:
  // changed, it is copied back; unchanged and held, it is deleted too; otherwise neither store
  // holds it and the record goes.
  for (Side d : {kA, kB}) {
    if (states[d] != State::kDeleted) continue;
    const Side o = other(d);
    if (states[o] == State::kChanged) {
      // Deleted on one side, edited on the other: the edit wins and is copied back.
      plan.kind = Plan::Kind::kWrite;
      plan.value = synced_of(*entries[o]);
      plan.ops[d] = Op::kCreate;
      return plan;
    }
    if (states[o] == State::kUnchanged && entries[o] != nullptr) {
      plan.kind = Plan::Kind::kWrite;
      plan.ops[o] = Op::kDelete;
      return plan;
    }
    plan.kind = Plan::Kind::kForget;  // gone from both
    return plan;
  }

  const bool changed_a = states[kA] == State::kChanged;
  const bool changed_b = states[kB] == State::kChanged;
  if (changed_a && changed_b) {
    Merged merged = merge(record != nullptr ? &record->fields : nullptr, synced_of(*entries[kA]),
                          synced_of(*entries[kB]));
    plan.value = std::move(merged.value);
    plan.conflicts = std::move(merged.conflicts);
    plan.from_b = std::move(merged.from_b);
  } else if (changed_a) {
    plan.value = synced_of(*entries[kA]);
  } else if (changed_b) {
    plan.value = synced_of(*entries[kB]);
  } else {
    // Neither side changed, which takes a record, since an entry without one counts as changed. A
    // copy that a store lost is restored below from the record's fields.
    plan.value = record->fields;
  }
  plan.title = plan.value.title;
  // Each side is compared with the agreed value, so a side that already holds it gets no write. A
  // title changed on A alone gives kNone for A and kUpdate for B.
  for (Side s : {kA, kB}) {
    if (entries[s] == nullptr) {
      plan.ops[s] = Op::kCreate;
    } else if (synced_of(*entries[s]) != plan.value) {
      plan.ops[s] = Op::kUpdate;
    }
  }
  if (plan.ops[kA] != Op::kNone || plan.ops[kB] != Op::kNone) {
    plan.kind = Plan::Kind::kWrite;
  } else if (record == nullptr || record->fields != plan.value ||
             record->tags[kA] != client::entity_tag(*entries[kA]) ||
             record->tags[kB] != client::entity_tag(*entries[kB])) {
    // No write is needed but the archive is behind: both sides made the same edit, say, or a tag
    // moved with the content unchanged. Two kNone operations also mean that both entries exist, so
    // the tests above can dereference them.
    plan.kind = Plan::Kind::kRecord;
  }
  return plan;
}

// The lines that say what a plan does (or would do).
std::vector<std::string> describe(const Plan& plan, const std::array<Store*, 2>& stores) {
  std::vector<std::string> lines;
  const std::string what = plan.id.to_string() + " " + quote(plan.title);
  if (plan.kind == Plan::Kind::kLeave) {
    lines.push_back("leave " + what + ": " + plan.reason);
    return lines;
  }
  if (!plan.conflicts.empty()) {
    std::vector<std::string> fields;
    for (const auto& conflict : plan.conflicts) fields.push_back(conflict.field);
    lines.push_back("conflict " + what + ": " + joined(fields) +
                    " changed on both; A's kept, B's in a note on both");
  }
  for (Side s : {kA, kB}) {
    const std::string where = stores[s]->name();
    switch (plan.ops[s]) {
      case Op::kNone:
        break;
      case Op::kCreate:
        lines.push_back("copy " + what + " to " + where);
        break;
      case Op::kUpdate: {
        const Entry* entry = stores[s]->find(plan.id);
        lines.push_back("update " + what + " on " + where + ": " +
                        joined(differing_fields(synced_of(*entry), plan.value)));
        break;
      }
      case Op::kDelete:
        lines.push_back("delete " + what + " on " + where);
        break;
    }
  }
  return lines;
}

// Holds one run from start to end. Two threads may be in execute() at once, each writing to a
// different store; they share the archive and left_ids_, under archive_mutex_, and the atomic
// counters. Plans with conflicts are run after those threads have ended.
class Runner {
 public:
  Runner(const RunOptions& options, Archive& archive, Output& output)
      : options_(options),
        archive_(archive),
        output_(output),
        a_(kA, options.a, options.timeout),
        b_(kB, options.b, options.timeout) {
    a_.reset = options.accept_reset[kA];
    b_.reset = options.accept_reset[kB];
  }

  ExitStatus go();

 private:
  Store& store(Side s) { return s == kA ? a_ : b_; }
  std::array<Store*, 2> stores() { return {&a_, &b_}; }
  std::optional<std::string> refusal();
  bool ensure_markers();
  void bump_markers();
  bool execute(Plan& plan);
  bool write_note(const Plan& plan);
  // Reports why `plan` is left for the next run and answers false.
  bool left(const Plan& plan, const std::string& why);
  bool failed(Store& target, const Plan& plan, const client::ApiError& error);
  void record(const Uuid& id, const Record& record);
  void report(const Plan& plan);
  void tick();

  // These three belong to the caller and must outlive the Runner.
  const RunOptions& options_;
  Archive& archive_;
  Output& output_;
  Store a_;
  Store b_;
  std::uint64_t run_ = 1;  // this run's number
  std::mutex archive_mutex_;
  std::atomic<bool> archive_failed_{false};
  std::atomic<std::size_t> done_{0};
  std::size_t total_ = 0;
  std::atomic<std::size_t> writes_{0};
  std::atomic<std::size_t> left_{0};
  std::atomic<std::size_t> conflicts_{0};
  std::unordered_set<Uuid, UuidHash> left_ids_;  // left this run (read in the sequential part)
};

std::optional<std::string> Runner::refusal() {
  if (!archive_.runs()) return std::nullopt;  // no run has made markers yet
  for (Store* s : stores()) {
    if (s->reset) continue;
    const std::string again =
        " Nothing was changed. If its present state is what you want, "
        "run again with --accept-reset " +
        s->client.url().text() + ".";
    if (!s->marker) {
      return s->name() +
             " holds no marker of this pair: it is not the store the last run saw (its "
             "data.json unreadable at start-up, or replaced?)." +
             again;
    }
    // A marker ahead of the archive is accepted, because bump_markers counts the markers first and
    // a run may end in between. Marker 8 with archive 7 passes; marker 5 with archive 7 is
    // refused.
    if (s->confirmed < *archive_.runs()) {
      return s->name() + " counts " + std::to_string(s->confirmed) + " runs, the archive " +
             std::to_string(*archive_.runs()) +
             ": it lost changes (a restored backup, or changes it answered but never saved "
             "before a restart)." +
             again;
    }
  }
  return std::nullopt;
}

void Runner::tick() { output_.progress(++done_, total_); }

// A failed write sets archive_failed_, which the loops in go() check before each plan, so the run
// stops after the plans already under way.
void Runner::record(const Uuid& id, const Record& record) {
  std::lock_guard hold(archive_mutex_);
  auto written = archive_.keep(id, record);
  if (!written.ok()) {
    archive_failed_ = true;
    output_.err(written.error());
  }
}

bool Runner::left(const Plan& plan, const std::string& why) {
  ++left_;
  {
    std::lock_guard hold(archive_mutex_);
    left_ids_.insert(plan.id);
  }
  output_.err("left for the next run: " + plan.id.to_string() + " " + quote(plan.title) + ": " +
              why);
  return false;
}

// A transport failure marks the store as down, and later plans that would write to it are left
// without trying. Any other error costs this one plan and the run goes on.
bool Runner::failed(Store& target, const Plan& plan, const client::ApiError& error) {
  if (error.kind == client::ApiFailure::kTransport) target.down = true;
  if (error.kind == client::ApiFailure::kPreconditionFailed) {
    return left(plan, "it changed on " + target.name() + " during the run");
  }
  return left(plan, error.message);
}

// Creates what is missing of this pair's markers: at the first run, and on a store accepted
// with --accept-reset that has none.
bool Runner::ensure_markers() {
  for (Store* s : stores()) {
    if (s->marker) continue;
    durable_step("create a marker");
    const Store& o = store(other(s->side));
    auto made = s->client.create(
        marker_entry(Uuid::random_v4(), archive_.pair(), s->confirmed, o.client.url().text()));
    if (!made.ok()) {
      s->down = s->down || made.error().kind == client::ApiFailure::kTransport;
      output_.err("cannot make the marker on " + s->name() + ": " + made.error().message);
      return false;
    }
    s->marker = *made;
    s->marker_tag = client::entity_tag(*made);
    ++writes_;
  }
  // The archive gets its first count once both markers exist. Counted earlier, a run that ended
  // before the second marker was made would cause the next one to refuse that store.
  if (!archive_.runs()) {
    auto counted = archive_.count_run(0);
    if (!counted.ok()) {
      output_.err(counted.error());
      return false;
    }
  }
  return true;
}

// Counts this run on both markers, then in the archive: a store whose marker is behind the
// archive's count has lost what it answered.
void Runner::bump_markers() {
  bool both = true;
  for (Store* s : stores()) {
    if (!s->marker || s->down) {
      both = false;
      continue;
    }
    Entry marker = *s->marker;
    const Store& o = store(other(s->side));
    marker = marker_entry(marker.id, archive_.pair(), run_, o.client.url().text());
    durable_step("count the run on a marker");
    auto tag = s->client.update(marker, s->marker_tag);
    if (!tag.ok()) {
      both = false;
      output_.err("cannot count the run on the marker of " + s->name() + ": " +
                  tag.error().message);
      ++left_;
    }
  }
  // The archive must not run ahead of a marker, or refusal() would take the store for one that
  // lost changes. So if the markers stand at 8 and 7, the archive stays at 7 and the next run
  // takes number 9.
  if (!both) return;
  auto counted = archive_.count_run(run_);
  if (!counted.ok()) {
    output_.err(counted.error());
    archive_failed_ = true;
  }
}

// Reached only from the one-after-another part of go(), since a plan with conflicts is not
// one_sided(); that is why left_ids_ and the archive are read here without a lock. The note gets a
// record of its own, so the next run treats it like other synced entries.
bool Runner::write_note(const Plan& plan) {
  const Entry note = conflict_note(plan.id, plan.value.title, plan.conflicts, options_.a.text(),
                                   options_.b.text());
  if (left_ids_.contains(note.id)) return left(plan, "its conflict note was left this run");
  Record noted{synced_of(note), {}, {}};
  for (Store* s : stores()) {
    if (s->holds(note.id)) {
      const auto tag = s->tag_of(note.id);
      // An id that is held without a tag belongs to a marker entry, as index() puts the others
      // into `entries`.
      if (!tag) return left(plan, "its conflict note's id is taken on " + s->name());
      noted.tags[s->side] = *tag;
      noted.written[s->side] =
          archive_.find(note.id) ? archive_.find(note.id)->written[s->side] : 0;
      continue;
    }
    if (s->down) return left(plan, s->name() + " did not answer earlier in this run");
    durable_step("write a conflict note");
    ++writes_;
    auto made = s->client.create(note);
    if (!made.ok()) return failed(*s, plan, made.error());
    s->add(note.id, client::entity_tag(*made));
    noted.tags[s->side] = client::entity_tag(*made);
    noted.written[s->side] = run_;
  }
  record(note.id, noted);
  ++conflicts_;
  return true;
}

// Works through the plan's operations in store order, A first. The entry's record is renewed at
// the very end, so a failure on the way leaves the old one in place and the next run decides again
// from it.
bool Runner::execute(Plan& plan) {
  // The record as it stood, copied: the other side's thread may be adding records meanwhile.
  std::optional<Record> kept;
  {
    std::lock_guard hold(archive_mutex_);
    if (const Record* found = archive_.find(plan.id)) kept = *found;
  }
  const Record* record = kept ? &*kept : nullptr;
  if (options_.verbose) report(plan);
  switch (plan.kind) {
    case Plan::Kind::kNothing:
      return true;
    case Plan::Kind::kLeave:
      return left(plan, plan.reason);
    case Plan::Kind::kForget: {
      std::lock_guard hold(archive_mutex_);
      auto forgotten = archive_.forget(plan.id);
      if (!forgotten.ok()) output_.err(forgotten.error());
      return forgotten.ok();
    }
    case Plan::Kind::kRecord: {
      // A kRecord plan has an entry on both sides, so neither find() gives null. Nothing was
      // written, so the run numbers of the last writes stay.
      Record agreed{plan.value,
                    {client::entity_tag(*a_.find(plan.id)), client::entity_tag(*b_.find(plan.id))},
                    record != nullptr ? record->written : std::array<std::uint64_t, 2>{}};
      this->record(plan.id, agreed);
      return true;
    }
    case Plan::Kind::kWrite:
      break;
  }
  if (!plan.conflicts.empty() && !write_note(plan)) return false;
  // Starts from the old run numbers and raises those of the sides written below: {4, 4} becomes
  // {4, 9} when run 9 updates B alone.
  Record agreed{
      plan.value, {}, record != nullptr ? record->written : std::array<std::uint64_t, 2>{}};
  for (Store* s : stores()) {
    const Entry* entry = s->find(plan.id);
    const Op op = plan.ops[s->side];
    if (op == Op::kNone) {
      // No entry here means a delete on the other side, whose record is forgotten below, so the
      // empty tag is not stored.
      if (entry != nullptr) agreed.tags[s->side] = client::entity_tag(*entry);
      continue;
    }
    if (s->down) return left(plan, s->name() + " did not answer earlier in this run");
    durable_step("write to a store");
    // Counted before the request, so that even a failed request makes go() call bump_markers: the
    // store may have carried it out.
    ++writes_;
    switch (op) {
      case Op::kNone:
        break;
      case Op::kCreate: {
        auto made = s->client.create(entry_of(plan.id, plan.value));
        if (!made.ok()) return failed(*s, plan, made.error());
        s->add(plan.id, client::entity_tag(*made));
        agreed.tags[s->side] = client::entity_tag(*made);
        break;
      }
      case Op::kUpdate: {
        // A copy of the listed entry keeps the parts that are not synced, such as status. The
        // listed tag goes along, so an entry edited since the listing ends in kPreconditionFailed
        // and is left.
        Entry changed = *entry;
        fill_fields(plan.value, changed);
        auto tag = s->client.update(changed, client::entity_tag(*entry));
        if (!tag.ok()) return failed(*s, plan, tag.error());
        agreed.tags[s->side] = *tag;
        break;
      }
      case Op::kDelete: {
        auto removed = s->client.remove(plan.id, client::entity_tag(*entry));
        if (!removed.ok()) return failed(*s, plan, removed.error());
        std::lock_guard hold(s->mutex);
        s->held.erase(plan.id);
        break;
      }
    }
    agreed.written[s->side] = run_;
  }
  if (plan.deletes()) {
    std::lock_guard hold(archive_mutex_);
    auto forgotten = archive_.forget(plan.id);
    if (!forgotten.ok()) {
      archive_failed_ = true;
      output_.err(forgotten.error());
    }
    return forgotten.ok();
  }
  this->record(plan.id, agreed);
  return true;
}

void Runner::report(const Plan& plan) {
  for (const auto& line : describe(plan, stores())) output_.out(line);
}

// Reads, checks, decides, writes and counts, in that order. A return before the plans are run
// leaves the synced entries of both stores as they were.
ExitStatus Runner::go() {
  // Both lists at once.
  std::optional<client::ApiError> errors[2];
  {
    JoiningThread read_b([&] {
      auto listed = b_.client.list();
      if (listed.ok())
        b_.listed = std::move(listed).value();
      else
        errors[kB] = std::move(listed).error();
    });
    auto listed = a_.client.list();
    if (listed.ok())
      a_.listed = std::move(listed).value();
    else
      errors[kA] = std::move(listed).error();
  }
  for (Side s : {kA, kB}) {
    if (errors[s]) {
      output_.err("cannot read " + store(s).name() + ": " + errors[s]->message);
      return kLeft;
    }
  }
  a_.index(archive_.pair());
  b_.index(archive_.pair());
  if (auto reason = refusal()) {
    output_.err("refused: " + *reason);
    return kRefused;
  }
  // One above the highest counter seen, so this run's writes are numbered above both markers until
  // bump_markers: archive 7 with markers 8 and 7 gives run 9.
  run_ = std::max({archive_.runs().value_or(0), a_.confirmed, b_.confirmed}) + 1;

  // Every id either store or the archive knows, in id order.
  std::vector<Uuid> ids;
  ids.reserve(a_.entries.size() + b_.entries.size());
  for (const auto& [id, entry] : a_.entries) ids.push_back(id);
  for (const auto& [id, entry] : b_.entries) {
    if (!a_.entries.contains(id)) ids.push_back(id);
  }
  for (const auto& [id, record] : archive_.records()) {
    if (!a_.entries.contains(id) && !b_.entries.contains(id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(), [](const Uuid& x, const Uuid& y) { return x.bytes < y.bytes; });

  // Decided in full before the first write, against the two listings. The lists below hold
  // pointers into this vector, so it must not grow after this loop.
  std::vector<Plan> plans;
  for (const Uuid& id : ids) {
    Plan plan = decide(id, archive_.find(id), a_, b_);
    if (plan.kind != Plan::Kind::kNothing) plans.push_back(std::move(plan));
  }

  if (options_.dry_run) {
    std::size_t leaves = 0;
    for (const Plan& plan : plans) {
      report(plan);
      if (plan.kind == Plan::Kind::kLeave) ++leaves;
    }
    for (Store* s : stores()) {
      if (!s->marker) output_.out("make the marker on " + s->name());
    }
    output_.out(std::to_string(plans.size() - leaves) + " entries to change or record, " +
                std::to_string(leaves) + " to leave");
    return kEqual;
  }

  // A store accepted as it is gets its marker counted even if nothing is written, which ends the
  // refusal: with the archive and one marker at 7 and the other at 5, both markers go to 8.
  const bool reset = a_.reset || b_.reset;
  const bool first = !archive_.runs() || !a_.marker || !b_.marker;
  if (first && !ensure_markers()) return kLeft;

  // One-sided changes go to both stores at once, one thread each; the rest one after another.
  std::array<std::vector<Plan*>, 2> one_sided;
  std::vector<Plan*> both;
  for (Plan& plan : plans) {
    if (plan.kind == Plan::Kind::kWrite) ++total_;
    if (plan.kind == Plan::Kind::kWrite && plan.one_sided()) {
      // A one-sided write plan has exactly one operation that is not kNone. Its store picks the
      // list, so a store gets writes from one thread at a time.
      one_sided[plan.ops[kA] != Op::kNone ? kA : kB].push_back(&plan);
    } else {
      both.push_back(&plan);
    }
  }
  {
    const auto work = [this](const std::vector<Plan*>& list) {
      for (Plan* plan : list) {
        if (archive_failed_) return;
        execute(*plan);
        tick();
      }
    };
    JoiningThread to_b([&] { work(one_sided[kB]); });
    work(one_sided[kA]);
  }
  // Both threads are done by now. This list also holds the plans that write to no store, so it
  // ticks for kWrite alone.
  for (Plan* plan : both) {
    if (archive_failed_) break;
    execute(*plan);
    if (plan->kind == Plan::Kind::kWrite) tick();
  }
  if (archive_failed_) {
    output_.err("stopped: the archive could not be written");
    return kLeft;
  }
  // Writes of an earlier run that a marker has not counted (it ended before counting them) are
  // counted now: this run found each of them held, or wrote it again.
  bool uncounted = false;
  for (const auto& [id, record] : archive_.records()) {
    if (record.written[kA] > a_.confirmed || record.written[kB] > b_.confirmed) {
      uncounted = true;
      break;
    }
  }
  // On failure no marker is counted, so a run whose records may not be on disk stays unconfirmed.
  if (auto flushed = archive_.flush_to_disk(); !flushed.ok()) {
    output_.err(flushed.error());
    return kLeft;
  }
  // A run with nothing to write, accept or catch up on leaves the counters alone.
  if (writes_ > 0 || reset || uncounted) bump_markers();
  if (auto compacted = archive_.compact_if_grown(); !compacted.ok()) {
    output_.err(compacted.error());
  }
  if (writes_ > 0 || left_ > 0 || options_.verbose) {
    output_.out("orvanta-sync: " + std::to_string(writes_) + " writes, " +
                std::to_string(conflicts_) + " conflicts noted, " + std::to_string(left_) +
                " left for the next run");
  }
  return left_ > 0 ? kLeft : kEqual;
}

}  // namespace

// Opening the archive comes before any request to a store, and failure there refuses the run. The
// Runner borrows the archive and the output, which therefore live here beside it.
ExitStatus run(const RunOptions& options) {
  Output output;
  auto archive = Archive::open(options.archive_directory, options.a.text(), options.b.text(),
                               options.lock_wait);
  if (!archive.ok()) {
    output.err("refused: the archive: " + archive.error());
    return kRefused;
  }
  Runner runner(options, *archive, output);
  return runner.go();
}

}  // namespace orvanta::sync
