// Rounds of random changes on both stores, each round synced by one run cut at a random point
// and then two clean runs. After every round both stores hold the same entries, no id twice, the
// second clean run makes no request but the lists, and every change made on one side only
// survives. ORVANTA_SYNC_SEED and ORVANTA_SYNC_ROUNDS choose the seed and the number of rounds.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/two_stores.h"

namespace orvanta::testing {
namespace {

using Side = TwoStores::Side;

// An unset or empty variable gives `otherwise`. Text that is no number reads as 0, so
// ORVANTA_SYNC_ROUNDS=x runs no round at all.
unsigned long from_environment(const char* name, unsigned long otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : otherwise;
}

// The changes of one round and the ids they touched on each side. The test makes a new one per
// round, so ids from earlier rounds do not count; it holds references, so the stores and the
// generator must outlive it.
class Round {
 public:
  Round(TwoStores& stores, std::mt19937& random) : stores_(stores), random_(random) {}

  // 1 to 6 random changes on `side`.
  void change(Side side) {
    const int count = std::uniform_int_distribution<int>(1, 6)(random_);
    for (int i = 0; i < count; ++i) change_one(side);
  }

  // What each side holds of the entries only it touched: its synced text, or nothing (deleted).
  std::map<std::string, std::optional<std::string>> one_sided() {
    // To be called after both sides were changed and before any sync, as it reads what the stores
    // hold at that moment. An id touched on both sides is left out: its outcome depends on the
    // merge and can't be told from one side.
    std::map<std::string, std::optional<std::string>> result;
    for (Side side : {TwoStores::kA, TwoStores::kB}) {
      const Side other = side == TwoStores::kA ? TwoStores::kB : TwoStores::kA;
      const auto held = stores_.synced(side);
      for (const std::string& id : touched_[side]) {
        if (touched_[other].contains(id)) continue;
        const auto found = held.find(id);
        // An entry created and deleted again within the round also ends up here as nullopt, and
        // must then stay absent from both stores.
        result[id] = found == held.end() ? std::nullopt : std::optional(found->second);
      }
    }
    return result;
  }

 private:
  void change_one(Side side) {
    // Listed anew for each change, so an entry deleted earlier in the round can't be picked again.
    // `synced` points into this array, which therefore has to stay alive and unmodified until the
    // end.
    const json::Array entries = stores_.list(side);
    std::vector<const json::Value*> synced;
    for (const json::Value& entry : entries) {
      // Entries of type orvanta-sync are passed over, so no random change edits or deletes them.
      if (member(entry, "template_type").as_string() != "orvanta-sync") synced.push_back(&entry);
    }
    // 0 creates, 1 deletes, 2 edits a text field, 3 adds a check-in. With nothing to pick from it
    // must be 0, or the modulo by synced.size() below would divide by zero.
    const int kind = synced.empty() ? 0 : std::uniform_int_distribution<int>(0, 3)(random_);
    const std::string word = std::to_string(random_() % 1000);
    if (kind == 0) {
      const bool is_habit = random_() % 2 == 0;
      const std::string body = is_habit ? R"({"template_type":"habit","title":"Habit )" + word +
                                              R"(","frequency":"daily","details":{"checkins":[]}})"
                                        : R"({"template_type":"task","title":"Task )" + word +
                                              R"(","tags":["t)" + std::to_string(random_() % 3) +
                                              R"("],"details":{"done":false}})";
      touched_[side].insert(member(stores_.create(side, body), "id").as_string());
      return;
    }
    const json::Value& entry = *synced[random_() % synced.size()];
    const std::string id = member(entry, "id").as_string();
    // Noted even when the change leaves the entry as it was, such as a check-in on a day already
    // held: one_sided() then expects the present text.
    touched_[side].insert(id);
    if (kind == 1) {
      stores_.remove(side, id);
    } else if (kind == 2 || member(entry, "template_type").as_string() != "habit") {
      stores_.edit(side, id, [&](json::Object& e) {
        json::set_member(e, random_() % 2 ? "title" : "description", "Edited " + word);
      });
    } else {
      // 10 + 0..19 gives 2030-01-10 to 2030-01-29. The day has two digits throughout, so sorting
      // the texts sorts the dates.
      const std::string day = "2030-01-" + std::to_string(10 + random_() % 20);
      stores_.edit(side, id, [&](json::Object& e) {
        json::Value details = member(json::Value(e), "details");
        // Details that are missing or of another kind are replaced by an empty object, as
        // as_object() is called on them below.
        if (details.kind() != json::Value::Kind::kObject) details = json::Object{};
        json::Array checkins;
        const json::Value& held = member(details, "checkins");
        if (held.kind() == json::Value::Kind::kArray) checkins = held.as_array();
        if (std::find(checkins.begin(), checkins.end(), json::Value(day)) == checkins.end()) {
          checkins.emplace_back(day);
          std::sort(checkins.begin(), checkins.end(),
                    [](const json::Value& x, const json::Value& y) {
                      return x.as_string() < y.as_string();
                    });
        }
        json::set_member(details.as_object(), "checkins", json::Value(std::move(checkins)));
        json::set_member(e, "details", std::move(details));
      });
    }
  }

  TwoStores& stores_;
  std::mt19937& random_;
  // Indexed by Side, so kA and kB must have the values 0 and 1.
  std::set<std::string> touched_[2];
};

TEST(SyncRandomized, RoundsOfChangesWithACutRunEach) {
  if (const std::string why = namespaces_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const unsigned long seed = from_environment("ORVANTA_SYNC_SEED", 20270104);
  const unsigned long rounds = from_environment("ORVANTA_SYNC_ROUNDS", 12);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  // Kept over all rounds: each round starts from the entries and the archive the one before left.
  TwoStores stores;
  for (unsigned long number = 1; number <= rounds; ++number) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(number));
    Round round(stores, random);
    round.change(TwoStores::kA);
    round.change(TwoStores::kB);
    // Taken before the cut run, which may already carry changes across.
    const auto expected = round.one_sided();

    // The cut: the tool killed before a random durable step, or one store's connection cut at a
    // random write.
    if (random() % 2 == 0) {
      const std::string step = std::to_string(1 + random() % 12);
      const ToolRun killed = stores.sync({}, {{"ORVANTA_SYNC_KILL_BEFORE", step}});
      // A run with fewer durable steps than `step` is not killed and has to end with 0: with step
      // 12, a run of 8 steps goes through.
      EXPECT_TRUE(killed.signal == SIGKILL || killed.status == 0) << killed.err;
    } else {
      const Side side = random() % 2 == 0 ? TwoStores::kA : TwoStores::kB;
      const std::size_t at = 1 + random() % 6;
      stores.proxy(side).set_rule([at](const SeenRequest& seen) {
        if (seen.method == "GET") return Fault::kForward;
        // With at = 3, a write numbered 3 still passes and those from 4 on are cut, to the end of
        // the run. Lists pass in any case, so the tool gets as far as writing.
        return seen.number >= at + 1 ? Fault::kCut : Fault::kForward;
      });
      const ToolRun cut = stores.sync();
      // Taken away before the clean runs, which would be cut as well.
      stores.proxy(side).set_rule(nullptr);
      EXPECT_TRUE(cut.status == 0 || cut.status == 3) << cut.err;
      EXPECT_EQ(cut.signal, 0);
    }

    const ToolRun first = stores.sync();
    EXPECT_EQ(first.status, 0) << first.err;
    const ToolRun second = stores.sync();
    EXPECT_EQ(second.status, 0) << second.err;
    // The first clean run may still have to finish what the cut one left, so no writes are
    // demanded of the second alone.
    EXPECT_EQ(stores.proxy(TwoStores::kA).writes() + stores.proxy(TwoStores::kB).writes(), 0u)
        << second.out;
    const auto a = stores.synced(TwoStores::kA);
    EXPECT_EQ(a, stores.synced(TwoStores::kB));
    for (const auto& [id, value] : expected) {
      const auto found = a.find(id);
      if (!value) {
        EXPECT_EQ(found, a.end()) << id << " was deleted on one side only and came back";
      } else if (found == a.end()) {
        ADD_FAILURE() << id << " was changed on one side only and is gone";
      } else {
        EXPECT_EQ(found->second, *value) << id << " lost its one-sided change";
      }
    }
    // A later round would start from stores that are already wrong and report the same damage
    // again.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace orvanta::testing
