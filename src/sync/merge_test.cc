#include "sync/merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/testing/case_trace.h"
#include "json/reader.h"

namespace orvanta::sync {
namespace {

Synced entry(std::string title, std::vector<std::string> tags = {},
             std::string details = R"({"done":false})") {
  Synced fields;
  fields.template_type = "task";
  fields.title = std::move(title);
  fields.tags = std::move(tags);
  fields.details = model::JsonText::of(*json::parse(details, 64));
  return fields;
}

std::string conflict_fields(const Merged& merged) {
  std::string text;
  for (const auto& conflict : merged.conflicts) text += (text.empty() ? "" : ",") + conflict.field;
  return text;
}

TEST(Merge, ThreeWayPerField) {
  struct Case {
    int line;
    std::optional<Synced> base;
    Synced a;
    Synced b;
    Synced expected;
    std::string conflicts;
  };
  const Synced base = entry("Milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})");
  const Case cases[] = {
      {__LINE__, base, entry("Oat milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"),
       base, entry("Oat milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"), ""},
      {__LINE__, base, base,
       entry("Soy milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"),
       entry("Soy milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"), ""},
      // The same field to different values: A's kept, reported.
      {__LINE__, base, entry("Oat milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"),
       entry("Soy milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"),
       entry("Oat milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"), "title"},
      // To the same value on both: no conflict.
      {__LINE__, base, entry("Oat milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"),
       entry("Oat milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"),
       entry("Oat milk", {"shop", "home"}, R"({"done":false,"place":"Corner"})"), ""},
      // Tags as sets: added on either side added, removed on either side removed.
      {__LINE__, base,
       entry("Milk", {"shop", "home", "dairy"}, R"({"done":false,"place":"Corner"})"),
       entry("Milk", {"shop", "weekly"}, R"({"done":false,"place":"Corner"})"),
       entry("Milk", {"shop", "dairy", "weekly"}, R"({"done":false,"place":"Corner"})"), ""},
      // details key by key: different keys changed on each side both taken.
      {__LINE__, base, entry("Milk", {"shop", "home"}, R"({"done":true,"place":"Corner"})"),
       entry("Milk", {"shop", "home"}, R"({"done":false,"place":"Market"})"),
       entry("Milk", {"shop", "home"}, R"({"done":true,"place":"Market"})"), ""},
      {__LINE__, base, entry("Milk", {"shop", "home"}, R"({"done":false,"place":"Mill"})"),
       entry("Milk", {"shop", "home"}, R"({"done":false,"place":"Market"})"),
       entry("Milk", {"shop", "home"}, R"({"done":false,"place":"Mill"})"), "details.place"},
      // A key removed on one side and changed on the other: the change is kept.
      {__LINE__, base, entry("Milk", {"shop", "home"}, R"({"done":false})"),
       entry("Milk", {"shop", "home"}, R"({"done":false,"place":"Market"})"),
       entry("Milk", {"shop", "home"}, R"({"done":false,"place":"Market"})"), ""},
      // Check-ins and completions as sets, kept in order.
      {__LINE__, entry("Run", {}, R"({"checkins":["2030-01-01","2030-01-02"]})"),
       entry("Run", {}, R"({"checkins":["2030-01-02","2030-01-05"]})"),
       entry("Run", {}, R"({"checkins":["2030-01-01","2030-01-02","2030-01-03"]})"),
       entry("Run", {}, R"({"checkins":["2030-01-02","2030-01-03","2030-01-05"]})"), ""},
      {__LINE__, entry("Rent", {}, R"({"completions":["2030-01-01T09:00:00.000Z"]})"),
       entry("Rent", {},
             R"({"completions":["2030-01-01T09:00:00.000Z","2030-02-01T09:00:00.000Z"]})"),
       entry("Rent", {}, R"({"completions":["2030-01-15T09:00:00.000Z"]})"),
       entry("Rent", {},
             R"({"completions":["2030-01-15T09:00:00.000Z","2030-02-01T09:00:00.000Z"]})"),
       ""},
      // details that are no object on one side compare whole.
      {__LINE__, base, entry("Milk", {"shop", "home"}, R"("kept as text")"),
       entry("Milk", {"shop", "home"}, R"({"done":true,"place":"Corner"})"),
       entry("Milk", {"shop", "home"}, R"("kept as text")"), "details"},
      // New on both sides (no base): every difference is a change on both; sets and keys unite.
      {__LINE__, std::nullopt, entry("Milk", {"a"}, R"({"done":false})"),
       entry("Milk", {"b"}, R"({"done":false,"place":"Corner"})"),
       entry("Milk", {"a", "b"}, R"({"done":false,"place":"Corner"})"), ""},
      {__LINE__, std::nullopt, entry("Oat milk"), entry("Soy milk"), entry("Oat milk"), "title"},
  };
  for (const Case& c : cases) {
    CaseTrace trace(c.line);
    const Merged merged = merge(c.base ? &*c.base : nullptr, c.a, c.b);
    EXPECT_EQ(merged.value.title, c.expected.title);
    EXPECT_EQ(merged.value.tags, c.expected.tags);
    EXPECT_EQ(merged.value.details.text(), c.expected.details.text());
    EXPECT_EQ(conflict_fields(merged), c.conflicts);
  }
}

TEST(Merge, ConflictCarriesBothValues) {
  const Synced base = entry("Milk", {}, R"({"place":"Corner"})");
  const Merged merged =
      merge(&base, entry("Milk", {}, R"({"place":"Mill"})"), entry("Milk", {}, R"({})"));
  // Removed on B, changed on A: A's change kept, no conflict.
  EXPECT_TRUE(merged.conflicts.empty());
  EXPECT_EQ(merged.value.details.text(), R"({"place":"Mill"})");
  const Merged both = merge(&base, entry("Oat", {}, R"({"place":"Corner"})"),
                            entry("Soy", {}, R"({"place":"Corner"})"));
  ASSERT_EQ(both.conflicts.size(), 1u);
  EXPECT_EQ(both.conflicts[0].field, "title");
  EXPECT_EQ(both.conflicts[0].kept, json::Value("Oat"));
  EXPECT_EQ(both.conflicts[0].other, json::Value("Soy"));
}

}  // namespace
}  // namespace orvanta::sync
