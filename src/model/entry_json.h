// The JSON forms of entries: reading one from a document, writing one or a list of them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "model/entry.h"

namespace orvanta::model {

// How many arrays and objects may nest in the data file: one more than in a request body, so
// that an entry accepted from a request (its `details` as deep as a body allows) loads again.
// Stored entries' texts are read back within the same limit.
inline constexpr std::size_t kDataFileDepthLimit = 128;

// Reads the next value of `reader` as an entry: an object (keys in any order, unknown keys
// skipped, absent fields defaulted) or an array of the field values in declaration order. The
// reader stops right after the entry. Fails with the reader's error, located and positioned.
json::ReadResult<Entry> read_entry(json::Reader& reader);

// Sets the fields of `entry` that a PUT keeps (those not replaced_by_put) from `compact`, an
// entry's compact text as write_entry made it.
void read_fields_kept_by_put(std::string_view compact, Entry& entry);

// Appends `entry` as a JSON object, every key in declaration order.
void write_entry(json::Writer& writer, const Entry& entry);

// The whole document: one entry / an array of entries.
void write_entry(std::string& out, const Entry& entry, json::Style style);
void write_entries(std::string& out, std::span<const Entry> entries, json::Style style);

// The exact size of write_entry(out, entry, kCompact).
std::size_t compact_size(const Entry& entry);

}  // namespace orvanta::model
