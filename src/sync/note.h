// The conflict note: an entry of template "note" that sync writes on both stores before it
// overwrites a field that both sides changed, so that the value not kept is still there to read.
#pragma once

#include <string>
#include <vector>

#include "model/entry.h"
#include "sync/merge.h"

namespace orvanta::sync {

// The note for the conflicts met merging entry `id`, whose kept title is `kept_title`; `url_a`
// and `url_b` name the stores. Its id is derived from its content, so that a run that meets the
// same conflict again finds the note instead of adding another.
model::Entry conflict_note(const model::Uuid& id, const std::string& kept_title,
                           const std::vector<FieldConflict>& conflicts, const std::string& url_a,
                           const std::string& url_b);

// A value as a note's text shows it: a text in quotes, anything else as compact JSON.
std::string value_text(const std::optional<json::Value>& value);

}  // namespace orvanta::sync
