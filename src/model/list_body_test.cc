#include "model/list_body.h"

#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/entry_json.h"
#include "model/list_answer.h"
#include "model/testing/numbered_entry.h"

namespace orvanta::model {
namespace {

// An entry of about `size` bytes of text, made at `seconds`.
EntryRef made_at(std::int64_t seconds, std::size_t size = 120) {
  Entry entry;
  entry.id = Uuid::random_v4();
  entry.template_type = "task";
  entry.title = "made at " + std::to_string(seconds);
  entry.details = JsonText::of(json::Value(std::string(size > 100 ? size - 100 : 1, 'x')));
  entry.created_at = Timestamp{seconds, 0};
  return StoredEntry::make(entry);
}

// What the body of `entries` must be: the entries read back, newest first with equal ones in
// store order, written compact.
std::string expected_list(const EntryList& entries) {
  std::vector<Entry> sorted;
  for (const EntryRef& stored : entries) sorted.push_back(stored->entry());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.created_at > b.created_at; });
  std::string list;
  write_entries(list, sorted, json::Style::kCompact);
  return list;
}

std::vector<std::string_view> pieces_of(const ListBody& body) {
  std::vector<std::string_view> all;
  std::vector<std::string_view> room(64);
  ListBody::Cursor cursor;
  while (std::size_t count = body.gather(cursor, room)) {
    all.insert(all.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return all;
}

std::string gathered(const ListBody& body) {
  std::string bytes;
  for (std::string_view piece : pieces_of(body)) bytes += piece;
  return bytes;
}

using testing::numbered;

// Copied out in pieces of any size, or handed over as pieces any number at a time, `body` is
// `expected`.
void expect_bytes_in_any_pieces(const ListBody& body, const std::string& expected) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, expected.size()}) {
    SCOPED_TRACE(piece);
    std::string copied;
    std::string buffer(piece, '\0');
    ListBody::Cursor cursor;
    while (std::size_t count = body.copy(cursor, buffer)) copied.append(buffer, 0, count);
    EXPECT_EQ(copied, expected);
  }
  for (std::size_t room : {std::size_t{1}, std::size_t{3}, std::size_t{1024}}) {
    SCOPED_TRACE(room);
    std::string gathered;
    std::vector<std::string_view> pieces(room);
    ListBody::Cursor cursor;
    while (std::size_t count = body.gather(cursor, pieces)) {
      for (std::size_t i = 0; i < count; ++i) gathered += pieces[i];
    }
    EXPECT_EQ(gathered, expected);
  }
}

// Long bodies are not kept whole: copied out in pieces of any size, they are the same bytes. A
// short one is kept whole, the same bytes again.
TEST(ListBodyTest, CopiesTheSameBytesInPiecesOfAnySize) {
  EntryList entries;
  Entry big;
  big.template_type = "t";
  big.details = JsonText::of(json::Value(std::string(ListBody::kWholeLimit, 'x')));
  big.created_at = Timestamp{5, 0};
  entries.push_back(StoredEntry::make(big));
  for (int i = 0; i < 4; ++i) entries.push_back(numbered(i % 2));  // two created_at pairs
  auto contents = std::make_shared<const EntryList>(entries);
  ListBody body(contents);
  EXPECT_TRUE(body.whole().empty());
  std::vector<Entry> sorted;
  for (std::size_t i : {2u, 4u, 1u, 3u, 0u}) sorted.push_back(entries[i]->entry());
  std::string expected;
  write_entries(expected, sorted, json::Style::kCompact);
  ASSERT_EQ(body.size(), expected.size());
  expect_bytes_in_any_pieces(body, expected);
  ListBody short_list(std::make_shared<const EntryList>(entries.begin() + 1, entries.end()));
  sorted.pop_back();
  expected.clear();
  write_entries(expected, sorted, json::Style::kCompact);
  EXPECT_EQ(short_list.whole(), expected);
  ListBody empty(std::make_shared<const EntryList>());
  EXPECT_EQ(empty.whole(), "[]");
  std::string_view piece;
  ListBody::Cursor cursor;
  EXPECT_EQ(empty.gather(cursor, std::span(&piece, 1)), 1u);
  EXPECT_EQ(piece, "[]");
  EXPECT_EQ(empty.gather(cursor, std::span(&piece, 1)), 0u);
}

// Bodies of every way of holding them (one string, chunks, the entries' own texts), copied out
// in pieces of any size or handed over as pieces any number at a time, are the same bytes. A long
// body's answer holds them once more in a sealed memory file, where the system has memory files;
// a shorter one, which the body holds whole or in chunks of its own, has none.
TEST(ListBodyTest, EveryWayOfHoldingItGivesTheSameBytes) {
  struct Case {
    const char* name;
    std::size_t entries;
    std::size_t entry_size;
    bool whole;
    bool file;
  };
  for (const Case& c : {Case{"empty", 0, 0, true, false}, Case{"one string", 7, 300, true, false},
                        Case{"chunks", 60, 9000, false, false},
                        Case{"texts", 9, 200'000, false, MemoryFile::available()}}) {
    SCOPED_TRACE(c.name);
    EntryList entries;
    for (std::size_t i = 0; i < c.entries; ++i) {
      entries.push_back(made_at(static_cast<std::int64_t>(i % 3), c.entry_size));  // with ties
    }
    auto body = std::make_shared<const ListBody>(std::make_shared<const EntryList>(entries));
    const std::string expected = expected_list(entries);
    ASSERT_EQ(body->size(), expected.size());
    EXPECT_EQ(body->whole(), c.whole ? expected : "");
    expect_bytes_in_any_pieces(*body, expected);

    const ListAnswer answer(body);
    ASSERT_EQ(answer.file() != nullptr, c.file);
    if (!c.file) continue;
    EXPECT_EQ(answer.file()->size(), expected.size());
    std::string bytes(expected.size() + 1, '\0');
    bytes.resize(
        static_cast<std::size_t>(::pread(answer.file()->fd(), bytes.data(), bytes.size(), 0)));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(::pwrite(answer.file()->fd(), "x", 1, 0), -1) << "not sealed";
  }
}

// A body made from the one before is the body made from scratch, after every kind of change the
// store sees (appends new and old, ties, replacements, removals, several changes at once, long
// runs of them) and at every size the list passes through.
TEST(ListBodyTest, MadeFromTheBodyBeforeIsTheBodyMadeAnew) {
  std::mt19937 random(12345);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  EntryList entries;
  std::int64_t newest = 1000;
  auto body = std::make_shared<const ListBody>(std::make_shared<const EntryList>(entries));
  std::set<std::string> kinds_seen;
  std::size_t total = 0;  // the texts' bytes, kept a little above kWholeLimit
  for (int step = 0; step < 500; ++step) {
    const std::size_t changes = pick(10) == 0 ? 20 : 1 + pick(3);
    for (std::size_t c = 0; c < changes; ++c) {
      const std::size_t kind = entries.empty()                         ? 0
                               : total > ListBody::kWholeLimit * 5 / 4 ? 7 + pick(3)
                                                                       : pick(10);
      const std::size_t size = pick(20) == 0 ? 40'000 : 300 + pick(3000);
      if (kind <= 4) {
        entries.push_back(made_at(++newest, size));  // a new entry, the newest
      } else if (kind == 5) {
        entries.push_back(made_at(entries[pick(entries.size())]->created_at.seconds, size));
      } else if (kind == 6) {
        entries.push_back(made_at(static_cast<std::int64_t>(pick(1000)), size));
      } else if (kind <= 8) {
        const std::size_t at = pick(entries.size());
        entries[at] = made_at(entries[at]->created_at.seconds, size);  // replaced, same age
      } else {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(pick(entries.size())));
      }
    }
    total = 0;
    for (const EntryRef& entry : entries) total += entry->text.size();
    auto contents = std::make_shared<const EntryList>(entries);
    auto next = std::make_shared<const ListBody>(contents, body.get());
    const ListBody anew(contents);
    ASSERT_EQ(next->size(), anew.size()) << "step " << step;
    ASSERT_EQ(gathered(*next), gathered(anew))
        << "step " << step << ", " << entries.size() << " entries";
    kinds_seen.insert(next->size() <= ListBody::kChunkLimit   ? "one string"
                      : next->size() <= ListBody::kWholeLimit ? "chunks"
                                                              : "texts");
    if (step % 100 == 0) {
      ASSERT_EQ(gathered(anew), expected_list(entries)) << "step " << step;
    }
    body = next;
  }
  EXPECT_EQ(kinds_seen, (std::set<std::string>{"chunks", "one string", "texts"}));
}

// A change to a list held in chunks costs about one chunk's copy: the body made after it shares
// the rest of its bytes with the body before. New entries, which come first, do not leave a
// chunk each behind either.
TEST(ListBodyTest, AChangeCopiesAboutOneChunk) {
  EntryList entries;
  for (int i = 0; i < 400; ++i) entries.push_back(made_at(i, 1500));
  auto before = std::make_shared<const ListBody>(std::make_shared<const EntryList>(entries));
  ASSERT_GT(before->size(), ListBody::kChunkLimit);
  ASSERT_LE(before->size(), ListBody::kWholeLimit);
  auto change = [&](const std::string& what) {
    SCOPED_TRACE(what);
    auto after =
        std::make_shared<const ListBody>(std::make_shared<const EntryList>(entries), before.get());
    std::set<const char*> shared;
    for (std::string_view piece : pieces_of(*before)) shared.insert(piece.data());
    std::size_t copied = 0;
    for (std::string_view piece : pieces_of(*after)) {
      if (piece.size() > 1 && !shared.contains(piece.data())) copied += piece.size();
    }
    EXPECT_LE(copied, ListBody::kChunkLimit + 1500);
    EXPECT_LE(pieces_of(*after).size(), 2 * (after->size() / (ListBody::kChunkLimit / 2) + 2));
    EXPECT_EQ(gathered(*after), gathered(ListBody(std::make_shared<const EntryList>(entries))));
    before = after;
  };
  for (int i = 0; i < 50; ++i) {
    entries.push_back(made_at(1000 + i, 1500));
    change("new entry " + std::to_string(i + 1));
  }
  entries.erase(entries.begin() + 200);
  change("an entry removed");
  entries[100] = made_at(entries[100]->created_at.seconds, 1500);
  change("an entry replaced");
}

}  // namespace
}  // namespace orvanta::model
