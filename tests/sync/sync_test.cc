// orvanta-sync against two real servers, each in its own network namespace, through fault
// proxies: one case per fault that a careless sync would get wrong, each named by that fault.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "json/reader.h"
#include "sync/two_stores.h"

namespace orvanta::testing {
namespace {

using Side = TwoStores::Side;
constexpr Side kA = TwoStores::kA;
constexpr Side kB = TwoStores::kB;

// `tags` is JSON text and goes in as it is; `title` is not escaped, so it must hold no quote or
// backslash.
std::string task(const std::string& title, const std::string& tags = "[]") {
  return R"({"template_type":"task","title":")" + title + R"(","tags":)" + tags +
         R"(,"details":{"done":false}})";
}

// `checkins` is the JSON text of an array, for example ["2030-01-01"] with its quotes.
std::string habit(const std::string& title, const std::string& checkins) {
  return R"({"template_type":"habit","title":")" + title +
         R"(","frequency":"daily","details":{"checkins":)" + checkins + "}}";
}

std::string id_of(const json::Value& entry) { return member(entry, "id").as_string(); }

// The listed entry `id` on `side` (null when it holds none).
json::Value find(TwoStores& stores, Side side, const std::string& id) {
  // Lists the store at every call, so the result shows the state after the last run or edit, not a
  // remembered one. The entry is returned as a copy.
  for (const json::Value& entry : stores.list(side)) {
    if (id_of(entry) == id) return entry;
  }
  return {};
}

// Notes are told by their title alone, so no entry a case creates itself may have a title with
// this beginning.
std::vector<json::Value> conflict_notes(TwoStores& stores, Side side) {
  std::vector<json::Value> notes;
  for (const json::Value& entry : stores.list(side)) {
    if (member(entry, "title").as_string().starts_with("Sync conflict: ")) notes.push_back(entry);
  }
  return notes;
}

// A data file's text with the entry `id` changed by `change`.
std::string rewrite_entry(const std::string& file, const std::string& id,
                          const std::function<void(json::Object&)>& change) {
  // The text has to parse, as the result is used without a check. An id that is not in the file
  // changes no entry.
  json::Value entries = *json::parse(file, 130);
  for (json::Value& entry : entries.as_array()) {
    if (id_of(entry) == id) change(entry.as_object());
  }
  return compact(entries);
}

void set_title(json::Object& entry, const std::string& title) {
  json::set_member(entry, "title", title);
}

void set(json::Object& entry, const std::string& key, json::Value value) {
  json::set_member(entry, key, std::move(value));
}

// A run that ends with both stores equal.
void expect_converged(TwoStores& stores, const ToolRun& run) {
  // The run is an argument, so it has ended before the stores are read. Status 0 is demanded too:
  // stores that are equal after a run reporting trouble do not count as converged.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(stores.synced(kA), stores.synced(kB));
}

// A second run after a converged one makes no request but the two lists.
void expect_quiet_rerun(TwoStores& stores) {
  // Shows that the run before left nothing half done: a difference it failed to record in the
  // archive would turn up here as a write.
  const ToolRun again = stores.sync();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(stores.proxy(kA).writes() + stores.proxy(kB).writes(), 0u) << again.out;
}

// One fault and the steps that provoke it. An ASSERT inside `run` leaves that function only, which
// ends the case since nothing follows it in the test body.
struct Case {
  const char* fault;  // what a careless sync gets wrong here
  std::function<void(TwoStores&)> run;
  // Handed to the constructor of TwoStores; only the case that fills B's disk sets it.
  std::size_t tmpfs_kib_b = 0;
};

const Case kCases[] = {
    {"NewOnBothSides",
     [](TwoStores& stores) {
       const std::string a = id_of(stores.create(kA, task("From A")));
       const std::string b = id_of(stores.create(kB, task("From B")));
       expect_converged(stores, stores.sync());
       // Two and no more: neither entry replaced the other, and neither was copied back under a
       // new id.
       EXPECT_EQ(stores.synced(kA).size(), 2u);
       EXPECT_TRUE(stores.synced(kB).contains(a));
       EXPECT_TRUE(stores.synced(kA).contains(b));
       expect_quiet_rerun(stores);
     }},
    {"DifferentFieldsOnEachSide",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Water plants", R"(["home"])")));
       // This first run gives both sides the same entry and the archive a common state. Without it
       // the later changes could not be told apart as A's and B's.
       ASSERT_EQ(stores.sync().status, 0);
       stores.edit(kA, id, [](json::Object& e) { set_title(e, "Water the plants"); });
       stores.edit(kB, id, [](json::Object& e) { set(e, "description", "twice a week"); });
       expect_converged(stores, stores.sync());
       const json::Value merged = find(stores, kA, id);
       EXPECT_EQ(member(merged, "title").as_string(), "Water the plants");
       EXPECT_EQ(member(merged, "description").as_string(), "twice a week");
       EXPECT_TRUE(conflict_notes(stores, kA).empty());
       expect_quiet_rerun(stores);
     }},
    {"OneFieldChangedOnBothSides",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Milk")));
       ASSERT_EQ(stores.sync().status, 0);
       stores.edit(kA, id, [](json::Object& e) { set_title(e, "Oat milk"); });
       stores.edit(kB, id, [](json::Object& e) { set_title(e, "Soy milk"); });
       expect_converged(stores, stores.sync());
       // A's title is kept on B as well; B's is not lost but goes into the note checked below.
       EXPECT_EQ(member(find(stores, kB, id), "title").as_string(), "Oat milk");
       for (Side side : {kA, kB}) {
         const auto notes = conflict_notes(stores, side);
         // An ASSERT, as notes[0] is read next. One note per side also means that both stores did
         // not each write their own.
         ASSERT_EQ(notes.size(), 1u);
         EXPECT_EQ(member(notes[0], "title").as_string(), "Sync conflict: Oat milk");
         EXPECT_NE(member(notes[0], "description").as_string().find("Soy milk"), std::string::npos);
         const json::Value& details = member(notes[0], "details");
         EXPECT_EQ(member(details, "entry").as_string(), id);
         EXPECT_EQ(compact(member(member(details, "fields"), "title")),
                   R"({"kept":"Oat milk","other":"Soy milk"})");
       }
       expect_quiet_rerun(stores);
     }},
    {"CheckInsOnBothSides",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, habit("Run", R"(["2030-01-01"])")));
       ASSERT_EQ(stores.sync().status, 0);
       // Against the common ["2030-01-01"], A adds the 3rd, while B removes the 1st and adds the
       // 2nd. Merged as a set this gives the 2nd and the 3rd; taking either side's list whole
       // would lose a change.
       stores.edit(kA, id, [](json::Object& e) {
         set(e, "details", *json::parse(R"({"checkins":["2030-01-01","2030-01-03"]})", 10));
       });
       stores.edit(kB, id, [](json::Object& e) {
         set(e, "details", *json::parse(R"({"checkins":["2030-01-02"]})", 10));
       });
       expect_converged(stores, stores.sync());
       // Added on either side is added, removed on either side is removed: no conflict.
       EXPECT_EQ(compact(member(find(stores, kA, id), "details")),
                 R"({"checkins":["2030-01-02","2030-01-03"]})");
       EXPECT_TRUE(conflict_notes(stores, kA).empty());
     }},
    {"DeletePropagatesAndNeverComesBack",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Old")));
       const std::string kept = id_of(stores.create(kB, task("Kept")));
       ASSERT_EQ(stores.sync().status, 0);
       stores.remove(kB, id);
       expect_converged(stores, stores.sync());
       // Later runs see an id that neither store holds. They must not bring it back from the
       // archive, nor take `kept` with it.
       for (int run = 0; run < 2; ++run) {
         expect_converged(stores, stores.sync());
         EXPECT_FALSE(stores.synced(kA).contains(id));
         EXPECT_TRUE(stores.synced(kA).contains(kept));
       }
     }},
    {"DeleteAgainstEdit",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Call Ann")));
       ASSERT_EQ(stores.sync().status, 0);
       stores.remove(kA, id);
       stores.edit(kB, id, [](json::Object& e) { set_title(e, "Call Ann on Friday"); });
       expect_converged(stores, stores.sync());
       // The edit wins over the deletion: the entry returns to A under its old id with B's new
       // title.
       EXPECT_EQ(member(find(stores, kA, id), "title").as_string(), "Call Ann on Friday");
       expect_quiet_rerun(stores);
     }},
    {"UnreadableDataFileOnOneSide",
     [](TwoStores& stores) {
       stores.create(kA, task("One"));
       stores.create(kA, task("Two"));
       ASSERT_EQ(stores.sync().status, 0);
       const std::string a_before = stores.read_data_file(kA);
       // Killed before its file is replaced, so that no save of the running server can overwrite
       // the broken text.
       stores.server(kB).kill();
       stores.write_data_file(kB, "[{\"broken\": ");
       stores.server(kB).start();  // starts empty
       const ToolRun run = stores.sync();
       // An empty B looks like a store where both entries were deleted. The run has to stop before
       // any write, or those deletions would reach A.
       EXPECT_EQ(run.status, 1);
       EXPECT_NE(run.err.find("holds no marker"), std::string::npos) << run.err;
       // One line end, so the refusal is a single line.
       EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
       EXPECT_EQ(stores.proxy(kA).writes() + stores.proxy(kB).writes(), 0u);
       EXPECT_EQ(stores.read_data_file(kA), a_before);
       EXPECT_TRUE(stores.list(kB).empty());
       // Accepting the empty store as it is deletes nothing it never confirmed: all comes back.
       expect_converged(stores, stores.sync({"--accept-reset", stores.proxy(kB).url()}));
       EXPECT_EQ(stores.synced(kB).size(), 2u);
     }},
    {"RestoredOlderBackup",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Plan trip")));
       ASSERT_EQ(stores.sync().status, 0);
       // Taken between the two runs, so it holds the old title together with the marker of the
       // first run.
       const std::string backup = stores.read_data_file(kB);
       stores.edit(kB, id, [](json::Object& e) { set_title(e, "Plan trip to Rome"); });
       ASSERT_EQ(stores.sync().status, 0);
       // Taken after the second run: the base for the next step, where the marker is current and
       // one entry alone is old.
       const std::string after = stores.read_data_file(kB);
       // The whole file restored: its marker counts fewer runs than the archive.
       stores.server(kB).kill();
       stores.write_data_file(kB, backup);
       stores.server(kB).start();
       const std::string a_before = stores.read_data_file(kA);
       const ToolRun refused = stores.sync();
       EXPECT_EQ(refused.status, 1) << refused.err;
       // Had the backup been taken as an edit, A would have got the old title back.
       EXPECT_EQ(stores.read_data_file(kA), a_before);
       // One entry brought back to an older copy, the marker kept: reported, not propagated.
       stores.server(kB).kill();
       // Differs from the restored file above in that the marker fits the archive, so the run
       // can't be refused as a whole. What gives the entry away is its old updated_at.
       stores.write_data_file(kB, rewrite_entry(after, id, [](json::Object& e) {
                                set_title(e, "Plan trip");
                                set(e, "updated_at", "2000-01-01T00:00:00Z");
                              }));
       stores.server(kB).start();
       const ToolRun stale = stores.sync();
       // Status 3 instead of 1: the run went on and held back this one entry, so A keeps the newer
       // title.
       EXPECT_EQ(stale.status, 3);
       EXPECT_NE(stale.err.find("not taken as an edit"), std::string::npos) << stale.err;
       EXPECT_EQ(member(find(stores, kA, id), "title").as_string(), "Plan trip to Rome");
     }},
    {"ServerKilledInTheMiddleOfARun",
     [](TwoStores& stores) {
       for (int i = 0; i < 6; ++i) stores.create(kA, task("Entry " + std::to_string(i)));
       stores.proxy(kB).set_rule([&](const SeenRequest& seen) {
         // POST number 4 is the one that brings B down. The server is killed inside the rule,
         // before the answer kCut is acted on, so it is gone in the middle of the copies.
         if (seen.method != "POST" || seen.number != 4) return Fault::kForward;
         stores.server(kB).kill();
         return Fault::kCut;
       });
       const ToolRun cut = stores.sync();
       // The tool must outlive the lost connection and report unfinished work with 3, not end by a
       // signal.
       EXPECT_EQ(cut.status, 3) << cut.err;
       EXPECT_EQ(cut.signal, 0);
       // Removed before the next run, whose own fourth request could otherwise kill B again.
       stores.proxy(kB).set_rule(nullptr);
       stores.server(kB).start();
       expect_converged(stores, stores.sync());
       // Six again: entries copied before the kill were recognised and not copied a second time.
       EXPECT_EQ(stores.synced(kB).size(), 6u);
       expect_quiet_rerun(stores);
     }},
    {"EditBetweenTheReadAndTheWrite",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Book flights")));
       ASSERT_EQ(stores.sync().status, 0);
       stores.edit(kA, id, [](json::Object& e) { set_title(e, "Book flights to Oslo"); });
       // Makes the rule act on the first PUT alone. It is set before the edit, so a PUT seen while
       // that edit runs can't start another.
       bool fired = false;
       stores.proxy(kB).set_rule([&](const SeenRequest& seen) {
         if (seen.method == "PUT" && !fired) {
           fired = true;
           stores.edit(kB, id, [](json::Object& e) { set(e, "description", "window seat"); });
         }
         return Fault::kForward;
       });
       const ToolRun raced = stores.sync();
       EXPECT_EQ(raced.status, 3) << raced.err;
       // The tool has to notice that B's entry is no longer the one it read, and leave it alone
       // instead of writing over it.
       EXPECT_NE(raced.err.find("changed on B"), std::string::npos) << raced.err;
       EXPECT_EQ(member(find(stores, kB, id), "description").as_string(), "window seat");
       // A's title has not arrived yet: the whole update was held back, not merged blindly into an
       // entry the tool had not read.
       EXPECT_EQ(member(find(stores, kB, id), "title").as_string(), "Book flights");
       stores.proxy(kB).set_rule(nullptr);
       // This run reads both edits. They touch different fields, so they merge without a conflict.
       expect_converged(stores, stores.sync());
       const json::Value merged = find(stores, kA, id);
       EXPECT_EQ(member(merged, "title").as_string(), "Book flights to Oslo");
       EXPECT_EQ(member(merged, "description").as_string(), "window seat");
     }},
    {"OneClockADayBehind",
     [](TwoStores& stores) {
       // A's clock runs a day ahead of B's: its entry's tag is tomorrow on B's clock.
       const std::string id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
       const std::string tomorrow = [] {
         // 86400 seconds are one day. The format is UTC with fixed widths, so comparing two such
         // texts compares their times.
         const std::time_t later = std::time(nullptr) + 86400;
         char text[32];
         std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&later));
         return std::string(text);
       }();
       stores.server(kA).kill();
       // Written into the file and not created by a request, so that both dates are the ones
       // chosen here. A is down meanwhile and reads them at its start.
       stores.write_data_file(kA, R"([{"id":")" + id +
                                      R"(","template_type":"task","title":"Pay rent",)"
                                      R"("details":{"done":false},"created_at":")" +
                                      tomorrow + R"(","updated_at":")" + tomorrow + R"("}])");
       stores.server(kA).start();
       ASSERT_EQ(stores.sync().status, 0);
       // The copy's tag comes from B's own clock, so an edit on B today is newer than it.
       EXPECT_LT(member(find(stores, kB, id), "created_at").as_string(), tomorrow);
       // A's updated_at is not carried over. With tomorrow's date on the copy, an edit made on B
       // today would look older than the copy itself.
       EXPECT_TRUE(member(find(stores, kB, id), "updated_at").is_null());
       stores.edit(kB, id, [](json::Object& e) { set_title(e, "Pay rent by the 3rd"); });
       expect_converged(stores, stores.sync());
       // B's edit reaches A although A's own dates lie a day later: the two clocks are not
       // compared with each other.
       EXPECT_EQ(member(find(stores, kA, id), "title").as_string(), "Pay rent by the 3rd");
     }},
    {"ResponseDroppedAfterTheWrite",
     [](TwoStores& stores) {
       const std::string edited = id_of(stores.create(kA, task("Edited")));
       ASSERT_EQ(stores.sync().status, 0);
       stores.edit(kA, edited, [](json::Object& e) { set_title(e, "Edited on A"); });
       // One edit and one new entry, so that an update and a creation both lose their answers.
       const std::string created = id_of(stores.create(kA, task("Created")));
       stores.proxy(kB).set_rule([](const SeenRequest& seen) {
         return seen.method == "GET" ? Fault::kForward : Fault::kDropResponse;
       });
       const ToolRun dropped = stores.sync();
       // Without an answer the tool can't know whether a write took effect, so it must not report
       // success.
       EXPECT_EQ(dropped.status, 3) << dropped.err;
       EXPECT_EQ(dropped.signal, 0);
       stores.proxy(kB).set_rule(nullptr);
       // The writes were applied: the next run finds them and adds nothing twice.
       expect_converged(stores, stores.sync());
       // Two, not three: a new attempt at the unanswered creation would have left a second copy of
       // it.
       EXPECT_EQ(stores.synced(kB).size(), 2u);
       EXPECT_EQ(member(find(stores, kB, edited), "title").as_string(), "Edited on A");
       EXPECT_FALSE(find(stores, kB, created).is_null());
       expect_quiet_rerun(stores);
     }},
    {"DiskFullOnOneSide",
     [](TwoStores& stores) {
       stores.create(kA, task("Before"));
       ASSERT_EQ(stores.sync().status, 0);
       const std::string filler = stores.directory(kB) + "/filler";
       {
         std::ofstream out(filler, std::ios::binary);
         const std::string block(4096, 'x');
         // Writes blocks until one fails, which is when the disk is full. The limit set at the end
         // of this case keeps the file small.
         while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
         }
       }
       for (int i = 0; i < 3; ++i) stores.create(kA, task("While full " + std::to_string(i)));
       // B answers every change but saves none.
       EXPECT_EQ(stores.sync().status, 0);
       // The run ended well, yet the three new entries are in B's memory alone; the file still
       // shows the state with "Before".
       EXPECT_EQ(stores.read_data_file(kB).find("While full"), std::string::npos);
       EXPECT_NE(stores.read_data_file(kB).find("Before"), std::string::npos);
       // A kill, then a start from the file: B forgets the three entries it had confirmed.
       stores.server(kB).kill();
       stores.server(kB).start();
       const std::string a_before = stores.read_data_file(kA);
       const ToolRun refused = stores.sync();
       EXPECT_EQ(refused.status, 1) << refused.err;
       // To the tool the three look deleted on B. It has to see that B fell behind what it had
       // confirmed, and refuse before deleting them on A.
       EXPECT_NE(refused.err.find("lost changes"), std::string::npos) << refused.err;
       EXPECT_EQ(stores.read_data_file(kA), a_before);
       // With room again, B accepted as it is: what it never saved is copied again, not deleted.
       std::filesystem::remove(filler);
       expect_converged(stores, stores.sync({"--accept-reset", stores.proxy(kB).url()}));
       // "Before" and the three made while the disk was full.
       EXPECT_EQ(stores.synced(kA).size(), 4u);
       expect_quiet_rerun(stores);
     },
     256},
    {"ToolKilledBeforeEachOfItsDurableSteps",
     [](TwoStores& stores) {
       // Three shared entries and two new ones bring each kind of work into one run: an update, a
       // deletion, a conflict with its note, and a copy in each direction.
       const std::string edited = id_of(stores.create(kA, task("Edited on A")));
       const std::string deleted = id_of(stores.create(kA, task("Deleted on B")));
       const std::string both = id_of(stores.create(kA, task("Renamed on both")));
       ASSERT_EQ(stores.sync().status, 0);
       stores.edit(kA, edited, [](json::Object& e) { set(e, "description", "from A"); });
       stores.remove(kB, deleted);
       stores.edit(kA, both, [](json::Object& e) { set_title(e, "A's name"); });
       stores.edit(kB, both, [](json::Object& e) { set_title(e, "B's name"); });
       const std::string new_a = id_of(stores.create(kA, task("New on A")));
       const std::string new_b = id_of(stores.create(kB, task("New on B")));
       // The state before the run, to start each turn from.
       const std::string file_a = stores.read_data_file(kA);
       const std::string file_b = stores.read_data_file(kB);
       const TempDir saved;
       // The archive is saved along with the two files because the three belong together: files
       // put back beside a newer archive would look like a restored backup and be refused.
       std::filesystem::copy(stores.archive(), saved.path(),
                             std::filesystem::copy_options::recursive);
       bool ran_through = false;
       // Each turn repeats the same run and kills it one step later. If the run has 9 steps, turns
       // 1 to 9 are killed and turn 10 goes through and ends the loop.
       for (int step = 1; step < 60 && !ran_through; ++step) {
         SCOPED_TRACE("killed before step " + std::to_string(step));
         const ToolRun killed =
             stores.sync({}, {{"ORVANTA_SYNC_KILL_BEFORE", std::to_string(step)}});
         // Anything but SIGKILL counts as run through, so a crash of another kind ends the loop
         // too and fails the status check below.
         ran_through = killed.signal != SIGKILL;
         if (ran_through) {
           EXPECT_EQ(killed.status, 0) << killed.err;
         }
         // One plain run has to finish the work, wherever the kill fell.
         expect_converged(stores, stores.sync());
         const auto a = stores.synced(kA);
         EXPECT_FALSE(a.contains(deleted));
         EXPECT_TRUE(a.contains(new_a) && a.contains(new_b));
         EXPECT_EQ(member(find(stores, kB, edited), "description").as_string(), "from A");
         EXPECT_EQ(member(find(stores, kB, both), "title").as_string(), "A's name");
         // Exactly one: a kill after the note was written must not lead to a second note for the
         // same conflict.
         EXPECT_EQ(conflict_notes(stores, kA).size(), 1u);
         expect_quiet_rerun(stores);
         // Back to the state before the run.
         for (Side side : {kA, kB}) stores.server(side).kill();
         stores.write_data_file(kA, file_a);
         stores.write_data_file(kB, file_b);
         // Emptied first: a copy alone would leave files that the last run added, and fails on
         // those that exist already.
         std::filesystem::remove_all(stores.archive());
         std::filesystem::copy(saved.path(), stores.archive(),
                               std::filesystem::copy_options::recursive);
         for (Side side : {kA, kB}) stores.server(side).start();
       }
       EXPECT_TRUE(ran_through) << "the run took more than 60 steps";
     }},
    {"ConnectionStalled",
     [](TwoStores& stores) {
       // A run over two empty stores must succeed as well; the stall then meets a pair that has
       // synced before.
       ASSERT_EQ(stores.sync().status, 0);
       stores.create(kA, task("To B"));
       const std::string to_a = id_of(stores.create(kB, task("To A")));
       // Only creations stall, so B still answers its list and the run gets as far as writing.
       stores.proxy(kB).set_rule([](const SeenRequest& seen) {
         return seen.method == "POST" ? Fault::kStall : Fault::kForward;
       });
       // The short timeout bounds the wait for an answer that does not come. The run then reports
       // unfinished work with 3.
       const ToolRun stalled = stores.sync({"--timeout", "1"});
       EXPECT_EQ(stalled.status, 3) << stalled.err;
       EXPECT_FALSE(find(stores, kA, to_a).is_null());  // A's side went on
       stores.proxy(kB).set_rule(nullptr);
       expect_converged(stores, stores.sync());
     }},
    {"DryRunChangesNothing",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Seen")));
       ASSERT_EQ(stores.sync().status, 0);
       stores.edit(kA, id, [](json::Object& e) { set_title(e, "Seen twice"); });
       const std::string fresh = id_of(stores.create(kB, task("New on B")));
       // Both files as one text, compared byte for byte after the dry run, so a change to any
       // entry in either would show.
       const std::string files = stores.read_data_file(kA) + stores.read_data_file(kB);
       const ToolRun dry = stores.sync({"--dry-run"});
       EXPECT_EQ(dry.status, 0) << dry.err;
       // The output names the work by its kind and the entry's id: an update for the edited entry,
       // a copy for the new one.
       EXPECT_NE(dry.out.find("update " + id), std::string::npos) << dry.out;
       EXPECT_NE(dry.out.find(": title"), std::string::npos) << dry.out;
       EXPECT_NE(dry.out.find("copy " + fresh), std::string::npos) << dry.out;
       EXPECT_EQ(stores.proxy(kA).writes() + stores.proxy(kB).writes(), 0u);
       EXPECT_EQ(stores.read_data_file(kA) + stores.read_data_file(kB), files);
       // The real run still finds both changes, so the dry run did not record them as done in the
       // archive.
       expect_converged(stores, stores.sync());
     }},
    {"SecondRunWhileOneHoldsTheArchive",
     [](TwoStores& stores) {
       ASSERT_EQ(stores.sync().status, 0);
       std::string pair;
       // The first run has made a directory for this pair of stores in the archive; its name is
       // taken from the listing instead of being built here.
       for (const auto& entry : std::filesystem::directory_iterator(stores.archive())) {
         pair = entry.path().string();
       }
       // Opened without O_CREAT: the lock file must be there from the first run. O_CLOEXEC keeps
       // the tool from inheriting this descriptor. If the open fails, the flock below fails too
       // and ends the case.
       const UniqueFd lock(::open((pair + "/lock").c_str(), O_RDWR | O_CLOEXEC));
       ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
       stores.create(kA, task("Waited for"));
       // Unlocking needs a thread of its own, because sync() returns only when the tool has ended,
       // and the tool is waiting for this lock.
       std::thread release([&] {
         std::this_thread::sleep_for(std::chrono::milliseconds(700));
         ::flock(lock.get(), LOCK_UN);
       });
       const auto start = std::chrono::steady_clock::now();
       const ToolRun waited = stores.sync();
       // Joined before the checks: destroying a thread that is still joinable would end the whole
       // test program.
       release.join();
       EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
       // The run that waited did the copy itself; it neither gave up nor worked from a list
       // without the new entry.
       expect_converged(stores, waited);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.fault; }

class SyncFault : public ::testing::TestWithParam<Case> {};

TEST_P(SyncFault, Caught) {
  if (const std::string why = namespaces_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // New stores for each case, so no case sees what another left. They are built after the check
  // above, as they need the namespaces.
  TwoStores stores(GetParam().tmpfs_kib_b);
  GetParam().run(stores);
}

INSTANTIATE_TEST_SUITE_P(Faults, SyncFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           // The fault becomes the last part of the test's name, as in
                           // Faults/SyncFault.Caught/NewOnBothSides. GoogleTest takes only
                           // letters, digits and underscores there, and each name once.
                           return std::string(param.param.fault);
                         });

// The exit statuses that need no store: bad usage, and a store that cannot be reached.
TEST(SyncExitStatus, UsageAndUnreachableStores) {
  const TempDir archive;
  // One store where two are needed.
  const ToolRun usage = run_tool({"--archive", archive.path(), "http://127.0.0.1:3030"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: orvanta-sync"), std::string::npos) << usage.err;
  // Two stores this time, but an unknown option. Status 2 and not 3 shows that the arguments are
  // judged before any store is contacted.
  EXPECT_EQ(run_tool({"--archive", archive.path(), "--fast", "http://a:1", "http://b:1"}).status,
            2);
  // Nothing listens on port 9 of this loopback (discard is no service here).
  const ToolRun unreachable =
      run_tool({"--archive", archive.path(), "http://127.0.0.1:9", "http://127.0.0.1:10"});
  EXPECT_EQ(unreachable.status, 3) << unreachable.err;
  // One line although neither store can be reached: the run stops with a single message.
  EXPECT_EQ(std::count(unreachable.err.begin(), unreachable.err.end(), '\n'), 1) << unreachable.err;
}

}  // namespace
}  // namespace orvanta::testing
