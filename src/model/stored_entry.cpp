#include "model/stored_entry.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"
#include "model/entry_fields.h"
#include "model/entry_json.h"
#include "model/internal/kept_text.h"

namespace orvanta::model {

std::shared_ptr<const StoredEntry> StoredEntry::make(const Entry& entry) {
  // Written into a buffer the thread keeps and taken out at its exact size: the record keeps no
  // room it does not use, and no pass over the entry counts the size first.
  internal::KeptText& kept = internal::KeptText::record();
  write_entry(kept.start(), entry, json::Style::kCompact);
  auto stored = std::make_shared<StoredEntry>();
  stored->id = entry.id;
  stored->created_at = entry.created_at;
  stored->text = kept.take();
  assert(stored->text.size() == compact_size(entry));
  assert(stored->text.capacity() == std::max(stored->text.size(), std::string().capacity()));
  return stored;
}

Entry StoredEntry::entry() const {
  json::Reader reader(text, kDataFileDepthLimit);
  auto entry = read_entry(reader);
  assert(entry.ok() && "a stored entry's text is always well-formed");
  return std::move(entry).value();
}

// version() reads the two timestamps from the end of the text, where the field order puts them.
static_assert(std::get<kEntryFieldCount - 1>(kEntryFields).name == "updated_at" &&
                  std::get<kEntryFieldCount - 2>(kEntryFields).name == "created_at",
              "StoredEntry::version() expects created_at and updated_at to be written last");

std::string_view StoredEntry::version() const {
  // The two timestamps are the text's last members, and timestamp texts hold no double quote:
  // ...,"created_at":"TEXT","updated_at":null}  or  ...,"updated_at":"TEXT"}
  constexpr std::string_view kNoUpdate = R"(","updated_at":null})";
  std::string_view rest = text;
  if (rest.ends_with(kNoUpdate)) {
    rest.remove_suffix(kNoUpdate.size());
  } else {
    rest.remove_suffix(std::string_view(R"("})").size());
  }
  return rest.substr(rest.rfind('"') + 1);
}

}  // namespace orvanta::model
