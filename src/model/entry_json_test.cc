/*
 * Pins down how an entry is read from JSON and written back, using exact texts, error messages and
 * byte counts as expected values. Two helpers carry the data: one parses a literal into an Entry,
 * the other writes an Entry as compact JSON, which is then compared as a string or handed to the
 * code under test. The last two tests go further along that path, merging stored fields into a PUT
 * body and deriving a record's version. A result is asserted to be ok before its entry is used,
 * since a failed read has no entry to look at.
 */
#include "model/entry_json.h"

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "model/stored_entry.h"

namespace orvanta::model {
namespace {

// Reads one entry and stops there: end_document() is not called, so text left over after the entry
// goes unnoticed here. StopsAfterTheEntry makes its own reader for that reason.
json::ReadResult<Entry> read(std::string_view text) {
  json::Reader reader(text, json::kRequestDepthLimit);
  return read_entry(reader);
}

std::string compact(const Entry& entry) {
  std::string out;
  write_entry(out, entry, json::Style::kCompact);
  return out;
}

TEST(ReadEntry, AbsentFieldsTakeTheirDefaults) {
  // Taken before the read, so that a created_at filled in from the clock can only be equal or
  // later.
  const Timestamp before = Timestamp::now();
  auto entry =
      read(R"({"template_type":"t","title":"x","details":{"b":1,"a":2,"a":3},"other":[1]})");
  ASSERT_TRUE(entry.ok()) << entry.error().detail();
  EXPECT_FALSE(entry->id.is_nil());
  EXPECT_EQ(entry->description, "");
  EXPECT_TRUE(entry->tags.empty());
  EXPECT_FALSE(entry->frequency.has_value());
  EXPECT_EQ(entry->status, "Active");
  EXPECT_FALSE(entry->event_date.has_value());
  EXPECT_GE(entry->created_at, before);
  EXPECT_FALSE(entry->updated_at.has_value());
  // Details come out normalized: keys are sorted and the last duplicate wins, so b:1, a:2, a:3
  // becomes a:3, b:1. The unknown field "other" is skipped along with its array.
  EXPECT_EQ(entry->details.text(), R"({"a":3,"b":1})");
}

// For the optional fields null means the same as leaving them out. Details differs: null is an
// accepted value, while a missing details is an error, as the Failures table shows.
TEST(ReadEntry, NullsOfOptionalFieldsAreAbsentAndNullDetailsIsAValue) {
  auto entry =
      read(R"({"template_type":"t","title":"x","details":null,"frequency":null,"event_date":null,)"
           R"("updated_at":null})");
  ASSERT_TRUE(entry.ok()) << entry.error().detail();
  EXPECT_EQ(entry->details, JsonText());
  EXPECT_FALSE(entry->frequency.has_value());
}

// The array form has no names, so position alone decides the field. Reordering the fields would
// change what existing arrays mean.
TEST(ReadEntry, ArrayFormInDeclarationOrder) {
  const std::string eleven =
      R"(["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","t","x","d",["a"],"daily","Done",)"
      R"("2024-06-01T00:00:00Z",{"k":1},"2024-05-01T10:00:00Z",null])";
  auto entry = read(eleven);
  ASSERT_TRUE(entry.ok()) << entry.error().detail();
  // Writing the entry back with names shows at once that each of the eleven positions landed in
  // its own field.
  EXPECT_EQ(compact(*entry),
            R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","template_type":"t","title":"x",)"
            R"("description":"d","tags":["a"],"frequency":"daily","status":"Done",)"
            R"("event_date":"2024-06-01T00:00:00Z","details":{"k":1},)"
            R"("created_at":"2024-05-01T10:00:00Z","updated_at":null})");
}

TEST(ReadEntry, Failures) {
  struct Case {
    // Holds the row's own __LINE__, because a failure inside the loop would otherwise point at the
    // same line for all rows.
    int line;
    std::string text;
    json::ErrorCategory category;
    // The full message: the path to the bad value (array indexes count from 0), the reason, and
    // the position, whose columns count from 1.
    std::string detail;
  };
  using json::ErrorCategory;
  // Errors surface in reading order. A duplicate key is reported at the end of the second key
  // (column 20), before its value is read, and a missing field only at the closing brace, so a bad
  // tag wins over an absent title. In array form, "[]" gives length 1, not 0, which fits id having
  // a default and template_type, at index 1, having none. Ten elements fail although an object may
  // omit updated_at, and a twelfth is a syntax error at column 103, not a length error.
  const Case cases[] = {
      {__LINE__, R"({"template_type":"task","title":5,"details":null})", ErrorCategory::kData,
       "title: invalid type: integer `5`, expected a string at line 1 column 33"},
      {__LINE__, R"({"title":"a","details":null})", ErrorCategory::kData,
       "missing field `template_type` at line 1 column 28"},
      {__LINE__, R"({"template_type":"t","title":"a"})", ErrorCategory::kData,
       "missing field `details` at line 1 column 33"},
      {__LINE__, R"({"title":"a","title":"b"})", ErrorCategory::kData,
       "duplicate field `title` at line 1 column 20"},
      {__LINE__, R"({"template_type":"t","title":"a","details":0,"status":null})",
       ErrorCategory::kData, "status: invalid type: null, expected a string at line 1 column 58"},
      {__LINE__, R"({"tags":["a",7]})", ErrorCategory::kData,
       "tags[1]: invalid type: integer `7`, expected a string at line 1 column 14"},
      {__LINE__, R"({"tags":"a"})", ErrorCategory::kData,
       "tags: invalid type: string \"a\", expected a sequence at line 1 column 11"},
      {__LINE__, R"({"id":"1234"})", ErrorCategory::kData,
       "id: UUID parsing failed: invalid length: expected length 32 for simple format, found 4 "
       "at line 1 column 12"},
      {__LINE__, R"({"id":1.5})", ErrorCategory::kData,
       "id: invalid type: floating point `1.5`, expected a UUID string at line 1 column 9"},
      {__LINE__, R"({"created_at":"2024-05-01"})", ErrorCategory::kData,
       "created_at: premature end of input at line 1 column 26"},
      {__LINE__, R"({"event_date":true})", ErrorCategory::kData,
       "event_date: invalid type: boolean `true`, expected an RFC 3339 formatted date and time "
       "string at line 1 column 18"},
      {__LINE__, "[]", ErrorCategory::kData,
       "invalid length 1, expected struct Entry with 11 elements at line 1 column 2"},
      {__LINE__,
       R"(["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","t","x","d",[],null,"s",null,null,)"
       R"("2024-05-01T10:00:00Z"])",
       ErrorCategory::kData,
       "invalid length 10, expected struct Entry with 11 elements at line 1 column 97"},
      {__LINE__,
       R"(["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","t","x","d",[],null,"s",null,null,)"
       R"("2024-05-01T10:00:00Z",null,1])",
       ErrorCategory::kSyntax, "trailing characters at line 1 column 103"},
      {__LINE__, "5", ErrorCategory::kData,
       "invalid type: integer `5`, expected struct Entry at line 1 column 1"},
      {__LINE__, "", ErrorCategory::kEof, "EOF while parsing a value at line 1 column 0"},
      {__LINE__, "{\n  \"title\": \"a\",\n  \"details\": [1,]\n}", ErrorCategory::kSyntax,
       "details: trailing comma at line 3 column 17"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    auto entry = read(c.text);
    // Leaves the test at the first row that unexpectedly parses, since error() is meaningful only
    // after a failure.
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().detail(), c.detail);
    EXPECT_EQ(entry.error().category, c.category);
  }
}

TEST(ReadEntry, StopsAfterTheEntry) {
  const std::string_view entry = R"({"template_type":"t","title":"x","details":1})";
  // The tail is deliberately incomplete JSON: reading the entry must succeed without looking into
  // it.
  const std::string text = std::string(entry) + R"( {"more":)";
  json::Reader reader(text, json::kRequestDepthLimit);
  ASSERT_TRUE(read_entry(reader).ok());
  // The reader is left right after the entry's "}": what follows is the caller's, and the next
  // byte it looks at is the "{" after the blank.
  auto rest = reader.end_document();
  ASSERT_FALSE(rest.ok());
  // The entry is 45 bytes, the blank is column 46 and the brace column 47, hence size plus 2.
  EXPECT_EQ(rest.error().detail(),
            "trailing characters at line 1 column " + std::to_string(entry.size() + 2));
}

TEST(WriteEntry, PrettyFormIsByteExact) {
  auto entry = read(
      R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","template_type":"t","title":"é\t\u0001/",)"
      R"("tags":["a"],"details":{"n":[],"o":{},"x":[1e2,-0.0,18446744073709551616]},)"
      R"("created_at":"2024-05-01T10:00:00.1234Z"})");
  ASSERT_TRUE(entry.ok()) << entry.error().detail();
  std::string out;
  write_entry(out, *entry, json::Style::kPretty);
  // Besides layout, this fixes the value forms. Empty arrays and objects stay on one line, "é" and
  // "/" are not escaped, and 1e2 becomes 100.0. Minus zero keeps its sign, and
  // 18446744073709551616, one past the largest unsigned 64-bit integer, becomes a floating point
  // number. A four-digit fraction is padded to six. The literal's indentation is part of the
  // expected bytes.
  EXPECT_EQ(out, R"({
  "id": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
  "template_type": "t",
  "title": "é\t\u0001/",
  "description": "",
  "tags": [
    "a"
  ],
  "frequency": null,
  "status": "Active",
  "event_date": null,
  "details": {
    "n": [],
    "o": {},
    "x": [
      100.0,
      -0.0,
      1.8446744073709552e19
    ]
  },
  "created_at": "2024-05-01T10:00:00.123400Z",
  "updated_at": null
})");
}

TEST(WriteEntry, CompactSizeIsExact) {
  // Chosen for texts whose length differs from the value in memory: a tab is one byte but is
  // written as two, U+0001 is one but is written as six. The timestamps vary in fraction length
  // and include signed years, and the first case covers absent optional fields, written as null.
  const char* const cases[] = {
      R"({"template_type":"t","title":"x","details":null,"created_at":"2024-05-01T10:00:00Z"})",
      R"({"template_type":"t\"\\","title":"é\t\u0001\u001f/","tags":["a","b\nc",""],)"
      R"("frequency":"daily","event_date":"+10000-05-01T10:00:00.5Z","details":{"n":[1,-23,)"
      R"(4.5,1e300,true,false,null],"o":{"k":{"":[]}}},"created_at":"-0001-05-01T10:00:00.123456Z",)"
      R"("updated_at":"2024-05-01T10:00:00.123456789Z"})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto entry = read(text);
    ASSERT_TRUE(entry.ok()) << entry.error().detail();
    // The computed size must equal the written length exactly; an estimate or upper bound would
    // fail.
    EXPECT_EQ(compact_size(*entry), compact(*entry).size());
  }
}

TEST(PutFields, OnlyTheFieldsAPutKeepsComeFromTheStoredText) {
  auto stored =
      read(R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","template_type":"old","title":"old",)"
           R"("description":"old","tags":["old"],"frequency":"old","status":"Done",)"
           R"("event_date":"2020-01-01T00:00:00Z","details":{"old":[1,{"a":2}]},)"
           R"("created_at":"2020-01-01T00:00:00Z","updated_at":"2021-01-01T00:00:00Z"})");
  auto body = read(R"({"template_type":"new","title":"new","details":"new","status":"Active"})");
  ASSERT_TRUE(stored.ok() && body.ok());
  // A copy, so that the merge below changes this entry and leaves the parsed body alone.
  Entry changed = *body;
  // Overwrites five fields of the entry with those in the stored text, even where the body gave
  // its own: its "new" type and "Active" status are lost. The stored updated_at comes back too, so
  // a new update time has to be set after this call.
  read_fields_kept_by_put(compact(*stored), changed);
  EXPECT_EQ(changed.id, stored->id);
  EXPECT_EQ(changed.template_type, "old");
  EXPECT_EQ(changed.status, "Done");
  EXPECT_EQ(changed.created_at, stored->created_at);
  EXPECT_EQ(changed.updated_at, stored->updated_at);
  EXPECT_EQ(changed.title, "new");
  // Fields the body left out fall back to their defaults, not to the stored "old" values: a PUT
  // replaces them rather than patching.
  EXPECT_EQ(changed.description, "");
  EXPECT_TRUE(changed.tags.empty());
  EXPECT_FALSE(changed.frequency.has_value());
  EXPECT_FALSE(changed.event_date.has_value());
  EXPECT_EQ(changed.details.text(), R"("new")");
}

TEST(StoredEntry, VersionIsTheUpdateTimeOrElseTheCreationTime) {
  struct Case {
    int line;
    std::string_view updated_at;  // JSON
    std::string_view details;     // JSON
    // The bare timestamp, without the quotes that updated_at carries above.
    std::string_view version;
  };
  // Details that look like the end of an entry's text must not be taken for it.
  const Case cases[] = {
      {__LINE__, "null", "null", "2030-01-01T10:00:00.123456Z"},
      {__LINE__, R"("2031-02-03T04:05:06Z")", "null", "2031-02-03T04:05:06Z"},
      {__LINE__, R"("+10000-01-01T00:00:00.000000001Z")", "null",
       "+10000-01-01T00:00:00.000000001Z"},
      {__LINE__, "null", R"({"x":"\",\"updated_at\":\"1999-01-01T00:00:00Z\"}"})",
       "2030-01-01T10:00:00.123456Z"},
      {__LINE__, R"("2031-02-03T04:05:06Z")", R"(["\",\"updated_at\":null}"])",
       "2031-02-03T04:05:06Z"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    // Only details and updated_at vary. The creation time is fixed, so an expected version of 2030
    // means updated_at was null.
    auto entry = read(std::string(R"({"template_type":"t","title":"x","details":)") +
                      std::string(c.details) +
                      R"(,"created_at":"2030-01-01T10:00:00.123456Z","updated_at":)" +
                      std::string(c.updated_at) + "}");
    ASSERT_TRUE(entry.ok()) << entry.error().detail();
    // With null updated_at and a details string that imitates one from 1999, the answer must still
    // be the 2030 creation time.
    EXPECT_EQ(StoredEntry::make(*entry)->version(), c.version);
  }
}

}  // namespace
}  // namespace orvanta::model
