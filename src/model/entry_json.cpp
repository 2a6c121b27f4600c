/*
 * Reads entries from an object or an array of values and writes them as objects, with the set,
 * order and defaults of the fields taken from kEntryFields. A read opens the container, passes
 * each value to the read_value overload for its member's type, then fills in what was left out or
 * fails with an error from the reader. Writing and sizing walk the same list through overloads of
 * their own, so a member of a new type needs one in all three groups. Sizes must agree byte for
 * byte with what the compact writer produces.
 */
#include "model/entry_json.h"

#include <array>
#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/canonical.h"
#include "model/entry_fields.h"
#include "model/internal/kept_text.h"

namespace orvanta::model {
namespace {

using json::Reader;
using json::ReadResult;
using json::ReadStatus;

constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectTimestamp = "an RFC 3339 formatted date and time string";
// 32 hexadecimal digits and 4 hyphens.
constexpr std::size_t kUuidText = 36;

// Gives the position in kEntryFields, the same number that read_field, fill_default and the `seen`
// array use, or nothing for an unknown key. The walk cannot stop early, so the first match is held
// while the index counts on.
std::optional<std::size_t> field_named(std::string_view key) {
  std::optional<std::size_t> found;
  std::size_t index = 0;
  for_each_entry_field([&](const auto& field) {
    if (!found && field.name == key) found = index;
    ++index;
  });
  return found;
}

// Reading a field's value, by its type.

ReadStatus read_value(Reader& reader, std::string& out) {
  return reader.read_string(out, kExpectString);
}

ReadStatus read_value(Reader& reader, Uuid& out) {
  std::string text;
  ORVANTA_TRY(reader.read_string(text, "a UUID string"));
  // The JSON string itself was fine, so a malformed UUID is reported as a data error. `out`
  // changes only on success.
  auto id = parse_uuid(text);
  if (!id) return fail(reader.data_error("UUID parsing failed: " + std::move(id).error()));
  out = *id;
  return Ok{};
}

ReadStatus read_value(Reader& reader, Timestamp& out) {
  std::string text;
  ORVANTA_TRY(reader.read_string(text, kExpectTimestamp));
  auto parsed = parse_timestamp(text);
  if (!parsed) return fail(reader.data_error(std::move(parsed).error()));
  out = *parsed;
  return Ok{};
}

ReadStatus read_value(Reader& reader, std::vector<std::string>& tags) {
  tags.clear();
  ORVANTA_TRY(reader.begin_array("a sequence"));
  for (;;) {
    ORVANTA_TRY_ASSIGN(const bool more, reader.next_element());
    if (!more) break;
    // Reads straight into the new element. A failure can leave an unfinished tag behind, but the
    // whole entry is then given up.
    ORVANTA_TRY(reader.read_string(tags.emplace_back(), kExpectString));
  }
  // Growing the list can leave spare capacity, which would otherwise stay allocated as long as the
  // entry lives.
  tags.shrink_to_fit();
  return reader.end_array();
}

ReadStatus read_value(Reader& reader, JsonText& out) {
  // The text grows piece by piece while it is read: in a buffer the thread keeps.
  internal::KeptText& kept = internal::KeptText::details();
  ReadStatus status = json::read_canonical(reader, kept.start());
  // On failure `out` keeps its old value, and a buffer that a long unfinished value has swollen is
  // not held on to.
  if (status) {
    out = JsonText::from_canonical(kept.take());
  } else {
    kept.release_if_large();
  }
  return status;
}

// An optional field takes null as absent and reads anything else as its type.
template <class T>
ReadStatus read_value(Reader& reader, std::optional<T>& out) {
  // Only a null is consumed here; any other value is left for the read below.
  ORVANTA_TRY_ASSIGN(const bool null, reader.read_null());
  if (null) {
    out.reset();
    return Ok{};
  }
  return read_value(reader, out.emplace());
}

ReadStatus read_field(Reader& reader, std::size_t index, Entry& entry) {
  ReadStatus status = Ok{};
  visit_entry_field(index,
                    [&](const auto& field) { status = read_value(reader, entry.*field.member); });
  return status;
}

// Writing a field's value, by its type. Identifiers and timestamps hold only ASCII that needs
// no escaping, but they go through the writer's string path all the same so that both forms
// stay in one place.

void write_value(json::Writer& writer, const std::string& value) { writer.string(value); }

void write_value(json::Writer& writer, const Uuid& value) {
  std::string& text = internal::KeptText::field().start();
  value.append_to(text);
  writer.string(text);
}

void write_value(json::Writer& writer, const Timestamp& value) {
  std::string& text = internal::KeptText::field().start();
  value.append_to(text);
  writer.string(text);
}

void write_value(json::Writer& writer, const std::vector<std::string>& tags) {
  writer.begin_array();
  for (const auto& tag : tags) writer.string(tag);
  writer.end_array();
}

void write_value(json::Writer& writer, const JsonText& value) {
  // The text is JSON already, so it goes in as a value; string() would quote it.
  writer.compact_value(value.text());
}

template <class T>
void write_value(json::Writer& writer, const std::optional<T>& value) {
  if (value) {
    write_value(writer, *value);
  } else {
    writer.null();
  }
}

// The size of a field's value in the compact form, by its type.

std::size_t compact_size_of(const std::string& value) { return json::string_size(value); }

// The two are the quotes: 38 bytes for any identifier.
std::size_t compact_size_of(const Uuid&) { return kUuidText + 2; }

std::size_t compact_size_of(const Timestamp& value) {
  std::string& text = internal::KeptText::field().start();
  value.append_to(text);
  return text.size() + 2;
}

std::size_t compact_size_of(const std::vector<std::string>& tags) {
  // Brackets plus one comma fewer than there are tags. The empty list is set apart because size()
  // - 1 would wrap around. For ["home","t1"] this gives 2 + 1, and the strings add 6 and 4, 13 in
  // all.
  std::size_t size = 2 + (tags.empty() ? 0 : tags.size() - 1);
  for (const std::string& tag : tags) size += json::string_size(tag);
  return size;
}

std::size_t compact_size_of(const JsonText& value) { return value.text().size(); }

template <class T>
std::size_t compact_size_of(const std::optional<T>& value) {
  // The length of null, which is written for an absent value.
  return value ? compact_size_of(*value) : 4;
}

// Fills a field that the input left out. Returns false for a field that has no default in this
// form.
bool fill_default(std::size_t index, Entry& entry, bool from_array) {
  bool filled = false;
  visit_entry_field(index, [&](const auto& field) {
    // The two forms differ for frequency and updated_at: an object may leave them out, an array
    // may not.
    const bool has_default = field.when_absent == WhenAbsent::kDefault ||
                             (field.when_absent == WhenAbsent::kDefaultInObject && !from_array);
    // Defaults are made only for absent fields, so a random id or the current time never replaces
    // one that was read.
    if (has_default) entry.*field.member = field.default_value();
    filled = has_default;
  });
  return filled;
}

ReadResult<Entry> read_entry_object(Reader& reader) {
  Entry entry;
  std::array<bool, kEntryFieldCount> seen{};
  std::string key;
  for (;;) {
    ORVANTA_TRY_ASSIGN(const bool more, reader.next_key(key));
    if (!more) break;
    auto field = field_named(key);
    // Only known fields are checked for repeats, and before the second value is read. An unknown
    // key may occur any number of times.
    if (field && seen[*field]) {
      return fail(reader.container_error("duplicate field `" + key + "`"));
    }
    ORVANTA_TRY(reader.begin_member_value());
    if (!field) {
      ORVANTA_TRY(reader.skip_value());
      continue;
    }
    seen[*field] = true;
    ORVANTA_TRY(read_field(reader, *field, entry));
  }
  // Required fields are checked in declaration order; the first one missing is named.
  std::optional<std::string_view> missing;
  std::size_t index = 0;
  for_each_entry_field([&](const auto& field) {
    // Once a field is missing, the test stops short and later defaults are not made, since the
    // entry is dropped anyway.
    if (!missing && !seen[index] && !fill_default(index, entry, /*from_array=*/false)) {
      missing = field.name;
    }
    ++index;
  });
  // Reported before end_object, while the reader is still inside the object the message is about.
  if (missing) {
    return fail(reader.container_error("missing field `" + std::string(*missing) + "`"));
  }
  ORVANTA_TRY(reader.end_object());
  return entry;
}

ReadResult<Entry> read_entry_array(Reader& reader) {
  Entry entry;
  bool ended = false;
  // After the array ends, the loop goes on over the remaining fields to fill their defaults. An
  // array of six values gets status and event_date that way and then fails at details with
  // "invalid length 8", so the number names the first place that could not be filled.
  for (std::size_t i = 0; i < kEntryFieldCount; ++i) {
    if (!ended) {
      ORVANTA_TRY_ASSIGN(const bool more, reader.next_element());
      ended = !more;
    }
    if (!ended) {
      ORVANTA_TRY(read_field(reader, i, entry));
    } else if (!fill_default(i, entry, /*from_array=*/true)) {
      return fail(reader.container_error("invalid length " + std::to_string(i) +
                                         ", expected struct Entry with " +
                                         std::to_string(kEntryFieldCount) + " elements"));
    }
  }
  ORVANTA_TRY(reader.end_array());
  return entry;
}

}  // namespace

ReadResult<Entry> read_entry(Reader& reader) {
  ORVANTA_TRY_ASSIGN(const json::Container opened, reader.begin_container("struct Entry"));
  switch (opened) {
    case json::Container::kObject:
      return read_entry_object(reader);
    case json::Container::kArray:
      return read_entry_array(reader);
  }
  // Reached only for a value the switch does not name; it gives the function a return on every
  // path.
  return read_entry_object(reader);
}

namespace {

// The members of a stored entry's object whose fields a PUT keeps, read into `entry`; the others
// skipped.
ReadStatus read_kept_fields(Reader& reader, Entry& entry) {
  ORVANTA_TRY(reader.begin_object("struct Entry"));
  std::string key;
  for (;;) {
    ORVANTA_TRY_ASSIGN(const bool more, reader.next_key(key));
    // Stops at the end of the members without calling end_object, as nothing after them is needed.
    if (!more) return Ok{};
    ORVANTA_TRY(reader.begin_member_value());
    const auto field = field_named(key);
    bool kept = false;
    // id, template_type, status, created_at and updated_at are read. An unknown key leaves `kept`
    // false and is skipped.
    if (field) visit_entry_field(*field, [&](const auto& f) { kept = !f.replaced_by_put; });
    ORVANTA_TRY(kept ? read_field(reader, *field, entry) : reader.skip_value());
  }
}

}  // namespace

void read_fields_kept_by_put(std::string_view compact, Entry& entry) {
  Reader reader(compact, kDataFileDepthLimit);
  // The read stands outside the assert because it does the work: inside, it would vanish in builds
  // with NDEBUG.
  const bool well_formed = read_kept_fields(reader, entry).ok();
  assert(well_formed && "a stored entry's text is always well-formed");
  // Keeps the variable used when the assert is compiled out.
  static_cast<void>(well_formed);
}

void write_entry(json::Writer& writer, const Entry& entry) {
  writer.begin_object();
  for_each_entry_field([&](const auto& field) {
    writer.key(field.name);
    write_value(writer, entry.*field.member);
  });
  writer.end_object();
}

void write_entry(std::string& out, const Entry& entry, json::Style style) {
  json::Writer writer(out, style);
  write_entry(writer, entry);
}

void write_entries(std::string& out, std::span<const Entry> entries, json::Style style) {
  json::Writer writer(out, style);
  writer.begin_array();
  for (const Entry& entry : entries) write_entry(writer, entry);
  writer.end_array();
}

std::size_t compact_size(const Entry& entry) {
  // Braces, the commas between the members, each quoted key with its colon, and the values.
  std::size_t size = 2 + (kEntryFieldCount - 1);
  for_each_entry_field([&](const auto& field) {
    // The 1 is the colon. For the id this adds 4 for the quoted key, 1, and 38 for the value, 43
    // in all.
    size += json::string_size(field.name) + 1 + compact_size_of(entry.*field.member);
  });
  return size;
}

}  // namespace orvanta::model
