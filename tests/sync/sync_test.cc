// orvanta-sync against two real servers, each in its own network namespace, through fault
// proxies: one case per fault that a careless sync would get wrong, each named by that fault.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "sync/two_stores.h"

namespace orvanta::testing {
namespace {

using Side = TwoStores::Side;
constexpr Side kA = TwoStores::kA;
constexpr Side kB = TwoStores::kB;

std::string task(const std::string& title, const std::string& tags = "[]") {
  return R"({"template_type":"task","title":")" + title + R"(","tags":)" + tags +
         R"(,"details":{"done":false}})";
}

std::string habit(const std::string& title, const std::string& checkins) {
  return R"({"template_type":"habit","title":")" + title +
         R"(","frequency":"daily","details":{"checkins":)" + checkins + "}}";
}

std::string id_of(const json::Value& entry) { return member(entry, "id").as_string(); }

// The listed entry `id` on `side` (null when it holds none).
json::Value find(TwoStores& stores, Side side, const std::string& id) {
  for (const json::Value& entry : stores.list(side)) {
    if (id_of(entry) == id) return entry;
  }
  return {};
}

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
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(stores.synced(kA), stores.synced(kB));
}

// A second run after a converged one makes no request but the two lists.
void expect_quiet_rerun(TwoStores& stores) {
  const ToolRun again = stores.sync();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(stores.proxy(kA).writes() + stores.proxy(kB).writes(), 0u) << again.out;
}

struct Case {
  const char* fault;  // what a careless sync gets wrong here
  std::function<void(TwoStores&)> run;
  std::size_t tmpfs_kib_b = 0;
};

const Case kCases[] = {
    {"NewOnBothSides",
     [](TwoStores& stores) {
       const std::string a = id_of(stores.create(kA, task("From A")));
       const std::string b = id_of(stores.create(kB, task("From B")));
       expect_converged(stores, stores.sync());
       EXPECT_EQ(stores.synced(kA).size(), 2u);
       EXPECT_TRUE(stores.synced(kB).contains(a));
       EXPECT_TRUE(stores.synced(kA).contains(b));
       expect_quiet_rerun(stores);
     }},
    {"DifferentFieldsOnEachSide",
     [](TwoStores& stores) {
       const std::string id = id_of(stores.create(kA, task("Water plants", R"(["home"])")));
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
       EXPECT_EQ(member(find(stores, kB, id), "title").as_string(), "Oat milk");
       for (Side side : {kA, kB}) {
         const auto notes = conflict_notes(stores, side);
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
       EXPECT_EQ(member(find(stores, kA, id), "title").as_string(), "Call Ann on Friday");
       expect_quiet_rerun(stores);
     }},
    {"UnreadableDataFileOnOneSide",
     [](TwoStores& stores) {
       stores.create(kA, task("One"));
       stores.create(kA, task("Two"));
       ASSERT_EQ(stores.sync().status, 0);
       const std::string a_before = stores.read_data_file(kA);
       stores.server(kB).kill();
       stores.write_data_file(kB, "[{\"broken\": ");
       stores.server(kB).start();  // starts empty
       const ToolRun run = stores.sync();
       EXPECT_EQ(run.status, 1);
       EXPECT_NE(run.err.find("holds no marker"), std::string::npos) << run.err;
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
       const std::string backup = stores.read_data_file(kB);
       stores.edit(kB, id, [](json::Object& e) { set_title(e, "Plan trip to Rome"); });
       ASSERT_EQ(stores.sync().status, 0);
       const std::string after = stores.read_data_file(kB);
       // The whole file restored: its marker counts fewer runs than the archive.
       stores.server(kB).kill();
       stores.write_data_file(kB, backup);
       stores.server(kB).start();
       const std::string a_before = stores.read_data_file(kA);
       const ToolRun refused = stores.sync();
       EXPECT_EQ(refused.status, 1) << refused.err;
       EXPECT_EQ(stores.read_data_file(kA), a_before);
       // One entry brought back to an older copy, the marker kept: reported, not propagated.
       stores.server(kB).kill();
       stores.write_data_file(kB, rewrite_entry(after, id, [](json::Object& e) {
                                set_title(e, "Plan trip");
                                set(e, "updated_at", "2000-01-01T00:00:00Z");
                              }));
       stores.server(kB).start();
       const ToolRun stale = stores.sync();
       EXPECT_EQ(stale.status, 3);
       EXPECT_NE(stale.err.find("not taken as an edit"), std::string::npos) << stale.err;
       EXPECT_EQ(member(find(stores, kA, id), "title").as_string(), "Plan trip to Rome");
     }},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.fault; }

class SyncFault : public ::testing::TestWithParam<Case> {};

TEST_P(SyncFault, Caught) {
  if (const std::string why = namespaces_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TwoStores stores(GetParam().tmpfs_kib_b);
  GetParam().run(stores);
}

INSTANTIATE_TEST_SUITE_P(Faults, SyncFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.fault);
                         });

}  // namespace
}  // namespace orvanta::testing
