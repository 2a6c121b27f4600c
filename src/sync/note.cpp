/*
 * Builds the entry that records a sync conflict. Each conflict goes in twice, as JSON members
 * under details and as text in the description, both giving the kept and the other value. The id
 * is computed last, from the finished texts.
 */
#include "sync/note.h"

#include "base/digest.h"
#include "json/writer.h"

namespace orvanta::sync {
namespace {

// 128 bits from the note's text, in the form of a UUID of version 8 (made by its own rule).
model::Uuid derived_id(std::string_view text) {
  // One digest gives 64 bits, so the text is hashed twice with different prefixes. Each value
  // fills eight bytes, highest first: the shift runs from 56 down to 0.
  model::Uuid id;
  for (int half = 0; half < 2; ++half) {
    Digest digest;
    digest.update(half == 0 ? "orvanta-sync note\n" : "orvanta-sync note, second half\n");
    digest.update(text);
    std::uint64_t value = digest.value();
    for (int i = 0; i < 8; ++i) {
      id.bytes[static_cast<std::size_t>(half * 8 + i)] =
          static_cast<std::uint8_t>(value >> (56 - 8 * i));
    }
  }
  // The top four bits of byte 6 hold the version and the top two of byte 8 the variant: 0xab
  // becomes 0x8b in byte 6, 0xff becomes 0xbf in byte 8.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x80);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

}  // namespace

std::string value_text(const std::optional<json::Value>& value) {
  if (!value) return "nothing";
  if (value->kind() == json::Value::Kind::kString) return "\u201c" + value->as_string() + "\u201d";
  std::string text;
  json::write(text, *value, json::Style::kCompact);
  return text;
}

model::Entry conflict_note(const model::Uuid& id, const std::string& kept_title,
                           const std::vector<FieldConflict>& conflicts, const std::string& url_a,
                           const std::string& url_b) {
  json::Object fields;
  std::string names;
  std::string kept;
  std::string other;
  for (const FieldConflict& conflict : conflicts) {
    json::Object pair;
    if (conflict.kept) pair.emplace_back("kept", *conflict.kept);
    if (conflict.other) pair.emplace_back("other", *conflict.other);
    // Conflicts come in merge order, title before description, which is not key order; hence
    // set_member, while the fixed keys of pair and details are appended already sorted.
    json::set_member(fields, conflict.field, json::Value(std::move(pair)));
    const std::string separator = names.empty() ? "" : "; ";
    names += (names.empty() ? "" : ", ") + conflict.field;
    kept += separator + conflict.field + " " + value_text(conflict.kept);
    other += separator + conflict.field + " " + value_text(conflict.other);
  }
  json::Object details;
  details.emplace_back("entry", id.to_string());
  details.emplace_back("fields", json::Value(std::move(fields)));
  details.emplace_back("kept_from", url_a);
  details.emplace_back("other_from", url_b);
  const json::Value details_value(std::move(details));

  model::Entry note;
  note.template_type = "note";
  note.title = "Sync conflict: " + kept_title;
  note.description = "Both devices changed " + names + " of this entry since they last synced. " +
                     "Kept what " + url_a + " held: " + kept + ". " + url_b + " held: " + other +
                     ".";
  note.status = model::default_status();
  note.details = model::JsonText::of(details_value);
  note.created_at = model::Timestamp::now();
  // created_at stays out of the hashed text, since it differs from run to run and would give the
  // same conflict a new id.
  note.id = derived_id(note.title + "\n" + note.description + "\n" + note.details.text());
  return note;
}

}  // namespace orvanta::sync
