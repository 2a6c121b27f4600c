// The JSON forms of entries: reading one from a document, writing one or a list of them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "model/entry.h"

namespace orvanta::model {

// Reads the next value of `reader` as an entry: an object (keys in any order, unknown keys
// skipped, absent fields defaulted) or an array of the field values in declaration order. The
// reader stops right after the entry. Fails with the reader's error, located and positioned.
json::ReadResult<Entry> read_entry(json::Reader& reader);

// Appends `entry` as a JSON object, all eleven keys in declaration order.
void write_entry(json::Writer& writer, const Entry& entry);

// The whole document: one entry / an array of entries.
void write_entry(std::string& out, const Entry& entry, json::Style style);
void write_entries(std::string& out, std::span<const std::shared_ptr<const Entry>> entries,
                   json::Style style);

// About the size of write_entries(out, entries, kCompact), for reserving room before it: exact
// but for escapes, which it leaves out, and timestamps, counted at their longest.
std::size_t compact_size_estimate(std::span<const std::shared_ptr<const Entry>> entries);

}  // namespace orvanta::model
