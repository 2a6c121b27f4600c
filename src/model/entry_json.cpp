#include "model/entry_json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta::model {
namespace {

using json::Reader;
using json::ReadResult;
using json::ReadStatus;

enum class Field {
  kId,
  kTemplateType,
  kTitle,
  kDescription,
  kTags,
  kFrequency,
  kStatus,
  kEventDate,
  kDetails,
  kCreatedAt,
  kUpdatedAt,
};
constexpr std::size_t kFieldCount = 11;
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "id",     "template_type", "title",   "description", "tags",      "frequency",
    "status", "event_date",    "details", "created_at",  "updated_at"};

constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectTimestamp = "an RFC 3339 formatted date and time string";

std::optional<Field> field_named(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldNames[i] == key) return static_cast<Field>(i);
  }
  return std::nullopt;
}

ReadResult<Timestamp> read_timestamp(Reader& reader) {
  std::string text;
  ORVANTA_TRY(reader.read_string(text, kExpectTimestamp));
  auto parsed = parse_timestamp(text);
  if (!parsed) return fail(reader.data_error(std::move(parsed).error()));
  return *parsed;
}

ReadStatus read_optional_timestamp(Reader& reader, std::optional<Timestamp>& out) {
  auto null = reader.read_null();
  if (!null) return fail(std::move(null).error());
  if (*null) {
    out.reset();
    return Ok{};
  }
  auto value = read_timestamp(reader);
  if (!value) return fail(std::move(value).error());
  out = *value;
  return Ok{};
}

ReadStatus read_tags(Reader& reader, std::vector<std::string>& tags) {
  tags.clear();
  ORVANTA_TRY(reader.begin_array("a sequence"));
  for (;;) {
    auto more = reader.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    ORVANTA_TRY(reader.read_string(tags.emplace_back(), kExpectString));
  }
  tags.shrink_to_fit();
  return reader.end_array();
}

// Stored entries live as long as the process: the room that containers kept for growing while
// they were read (up to half of a details object) is given back.
void fit_capacity(json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kArray:
      value.as_array().shrink_to_fit();
      for (json::Value& element : value.as_array()) fit_capacity(element);
      return;
    case json::Value::Kind::kObject:
      value.as_object().shrink_to_fit();
      for (json::Member& member : value.as_object()) fit_capacity(member.second);
      return;
    default:
      return;
  }
}

ReadStatus read_field(Reader& reader, Field field, Entry& entry) {
  switch (field) {
    case Field::kId: {
      std::string text;
      ORVANTA_TRY(reader.read_string(text, "a UUID string"));
      auto id = parse_uuid(text);
      if (!id) return fail(reader.data_error("UUID parsing failed: " + std::move(id).error()));
      entry.id = *id;
      return Ok{};
    }
    case Field::kTemplateType:
      return reader.read_string(entry.template_type, kExpectString);
    case Field::kTitle:
      return reader.read_string(entry.title, kExpectString);
    case Field::kDescription:
      return reader.read_string(entry.description, kExpectString);
    case Field::kTags:
      return read_tags(reader, entry.tags);
    case Field::kFrequency: {
      auto null = reader.read_null();
      if (!null) return fail(std::move(null).error());
      if (*null) {
        entry.frequency.reset();
        return Ok{};
      }
      return reader.read_string(entry.frequency.emplace(), kExpectString);
    }
    case Field::kStatus:
      return reader.read_string(entry.status, kExpectString);
    case Field::kEventDate:
      return read_optional_timestamp(reader, entry.event_date);
    case Field::kDetails:
      ORVANTA_TRY(reader.read_value(entry.details));
      fit_capacity(entry.details);
      return Ok{};
    case Field::kCreatedAt: {
      auto value = read_timestamp(reader);
      if (!value) return fail(std::move(value).error());
      entry.created_at = *value;
      return Ok{};
    }
    case Field::kUpdatedAt:
      return read_optional_timestamp(reader, entry.updated_at);
  }
  return Ok{};
}

// Fills a field that the input left out with its default. Returns false for a field that has
// none in this form.
bool fill_default(Field field, Entry& entry, bool from_array) {
  switch (field) {
    case Field::kId:
      entry.id = Uuid::random_v4();
      return true;
    case Field::kDescription:
    case Field::kTags:
      return true;  // already empty
    case Field::kStatus:
      entry.status = default_status();
      return true;
    case Field::kEventDate:
      return true;
    case Field::kCreatedAt:
      entry.created_at = Timestamp::now();
      return true;
    case Field::kFrequency:
    case Field::kUpdatedAt:
      return !from_array;  // absent in an object; an array must carry them
    case Field::kTemplateType:
    case Field::kTitle:
    case Field::kDetails:
      return false;
  }
  return false;
}

ReadResult<Entry> read_entry_object(Reader& reader) {
  Entry entry;
  std::array<bool, kFieldCount> seen{};
  std::string key;
  for (;;) {
    auto more = reader.next_key(key);
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    auto field = field_named(key);
    if (field && seen[static_cast<std::size_t>(*field)]) {
      return fail(reader.container_error("duplicate field `" + key + "`"));
    }
    ORVANTA_TRY(reader.begin_member_value());
    if (!field) {
      ORVANTA_TRY(reader.skip_value());
      continue;
    }
    seen[static_cast<std::size_t>(*field)] = true;
    ORVANTA_TRY(read_field(reader, *field, entry));
  }
  // Required fields are checked in declaration order; the first one missing is named.
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (seen[i]) continue;
    if (!fill_default(static_cast<Field>(i), entry, /*from_array=*/false)) {
      return fail(reader.container_error("missing field `" + std::string(kFieldNames[i]) + "`"));
    }
  }
  ORVANTA_TRY(reader.end_object());
  return entry;
}

ReadResult<Entry> read_entry_array(Reader& reader) {
  Entry entry;
  bool ended = false;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const auto field = static_cast<Field>(i);
    if (!ended) {
      auto more = reader.next_element();
      if (!more) return fail(std::move(more).error());
      ended = !*more;
    }
    if (!ended) {
      ORVANTA_TRY(read_field(reader, field, entry));
    } else if (!fill_default(field, entry, /*from_array=*/true)) {
      return fail(reader.container_error("invalid length " + std::to_string(i) +
                                         ", expected struct Entry with 11 elements"));
    }
  }
  ORVANTA_TRY(reader.end_array());
  return entry;
}

void write_optional_timestamp(json::Writer& writer, const std::optional<Timestamp>& value,
                              std::string& scratch) {
  if (!value) {
    writer.null();
    return;
  }
  scratch.clear();
  value->append_to(scratch);
  writer.string(scratch);
}

}  // namespace

ReadResult<Entry> read_entry(Reader& reader) {
  auto opened = reader.begin_container("struct Entry");
  if (!opened) return fail(std::move(opened).error());
  switch (*opened) {
    case json::Container::kObject:
      return read_entry_object(reader);
    case json::Container::kArray:
      return read_entry_array(reader);
  }
  return read_entry_object(reader);
}

void write_entry(json::Writer& writer, const Entry& entry) {
  // Identifier and timestamps hold only ASCII that needs no escaping, but they go through the
  // writer's string path all the same so that both forms stay in one place.
  thread_local std::string scratch;
  writer.begin_object();
  writer.key("id");
  scratch.clear();
  entry.id.append_to(scratch);
  writer.string(scratch);
  writer.key("template_type");
  writer.string(entry.template_type);
  writer.key("title");
  writer.string(entry.title);
  writer.key("description");
  writer.string(entry.description);
  writer.key("tags");
  writer.begin_array();
  for (const auto& tag : entry.tags) writer.string(tag);
  writer.end_array();
  writer.key("frequency");
  if (entry.frequency) {
    writer.string(*entry.frequency);
  } else {
    writer.null();
  }
  writer.key("status");
  writer.string(entry.status);
  writer.key("event_date");
  write_optional_timestamp(writer, entry.event_date, scratch);
  writer.key("details");
  writer.value(entry.details);
  writer.key("created_at");
  scratch.clear();
  entry.created_at.append_to(scratch);
  writer.string(scratch);
  writer.key("updated_at");
  write_optional_timestamp(writer, entry.updated_at, scratch);
  writer.end_object();
}

void write_entry(std::string& out, const Entry& entry, json::Style style) {
  json::Writer writer(out, style);
  write_entry(writer, entry);
}

void write_entries(std::string& out, std::span<const std::shared_ptr<const Entry>> entries,
                   json::Style style) {
  json::Writer writer(out, style);
  writer.begin_array();
  for (const auto& entry : entries) write_entry(writer, *entry);
  writer.end_array();
}

namespace {

constexpr std::size_t kLongestTimestamp = 34;  // "+262143-12-31T23:59:59.999999999Z"
constexpr std::size_t kUuidText = 36;

std::size_t digit_count(std::uint64_t n) {
  std::size_t count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

std::size_t quoted_size(std::string_view s) { return s.size() + 2; }

std::size_t optional_timestamp_size(const std::optional<Timestamp>& value) {
  return value ? kLongestTimestamp + 2 : 4;
}

std::size_t value_size(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      return 4;
    case json::Value::Kind::kBool:
      return value.as_bool() ? 4 : 5;
    case json::Value::Kind::kUInt:
      return digit_count(value.as_uint());
    case json::Value::Kind::kInt:
      return 1 + digit_count(0 - static_cast<std::uint64_t>(value.as_int()));
    case json::Value::Kind::kDouble:
      return 24;  // the longest shortest form, "-1.2345678901234567e-308"
    case json::Value::Kind::kString:
      return quoted_size(value.as_string());
    case json::Value::Kind::kArray: {
      const json::Array& array = value.as_array();
      std::size_t size = 2 + (array.empty() ? 0 : array.size() - 1);
      for (const json::Value& element : array) size += value_size(element);
      return size;
    }
    case json::Value::Kind::kObject: {
      const json::Object& object = value.as_object();
      std::size_t size = 2 + (object.empty() ? 0 : object.size() - 1);
      for (const json::Member& member : object) {
        size += quoted_size(member.first) + 1 + value_size(member.second);
      }
      return size;
    }
  }
  return 0;
}

std::size_t entry_size(const Entry& entry) {
  // Braces, the quoted keys with their colons and the commas between the members.
  std::size_t size = 2 + (kFieldCount - 1);
  for (std::string_view name : kFieldNames) size += quoted_size(name) + 1;
  size += kUuidText + 2;
  size += quoted_size(entry.template_type) + quoted_size(entry.title) +
          quoted_size(entry.description) + quoted_size(entry.status);
  size += 2 + (entry.tags.empty() ? 0 : entry.tags.size() - 1);
  for (const std::string& tag : entry.tags) size += quoted_size(tag);
  size += entry.frequency ? quoted_size(*entry.frequency) : 4;
  size += optional_timestamp_size(entry.event_date) + value_size(entry.details) +
          kLongestTimestamp + 2 + optional_timestamp_size(entry.updated_at);
  return size;
}

}  // namespace

std::size_t compact_size_estimate(std::span<const std::shared_ptr<const Entry>> entries) {
  std::size_t size = 2 + (entries.empty() ? 0 : entries.size() - 1);
  for (const auto& entry : entries) size += entry_size(*entry);
  return size;
}

}  // namespace orvanta::model
