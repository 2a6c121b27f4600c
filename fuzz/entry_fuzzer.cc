// Reads the input as a request body is read into an entry.
//
// Checked: an accepted entry, written in the compact form (a response) or the pretty form (the
// data file), reads back to an equal entry and writes back to the same bytes; as an element of a
// data file it loads again under the data file's nesting limit; a refusal carries a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "json/reader.h"
#include "model/entry_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanta;
  using fuzz::check;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  json::Reader reader(body, json::kRequestDepthLimit);
  auto entry = model::read_entry(reader);
  if (!entry.ok()) {
    check(!entry.error().message.empty());
    return 0;
  }
  for (const json::Style style : {json::Style::kCompact, json::Style::kPretty}) {
    std::string written;
    model::write_entry(written, *entry, style);
    json::Reader again_reader(written, json::kRequestDepthLimit);
    auto again = model::read_entry(again_reader);
    check(again.ok());
    check(again_reader.end_document().ok());
    check(*again == *entry);
    std::string rewritten;
    model::write_entry(rewritten, *again, style);
    check(rewritten == written);

    const std::string file = "[" + written + "]";
    json::Reader file_reader(file, model::kDataFileDepthLimit);
    check(file_reader.begin_array("a sequence").ok());
    check(*file_reader.next_element());
    auto loaded = model::read_entry(file_reader);
    check(loaded.ok() && *loaded == *entry);
    check(!*file_reader.next_element());
    check(file_reader.end_array().ok() && file_reader.end_document().ok());
  }
  return 0;
}
