/*
 * Copies a JSON value from the reader to canonical text in one recursive pass. Each object is
 * first written in the order read, while a MemberStack notes where every member's text lies in
 * `out`. Only if the keys were not strictly ascending is that text rebuilt in sorted order. Nested
 * objects are finished, and their members off the shared stack, before the parent records its own
 * member.
 */
#include "json/canonical.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "json/internal/member_stack.h"
#include "json/writer.h"

namespace orvanta::json {

namespace internal {

std::vector<CanonicalMember>& MemberStack::stack() {
  thread_local std::vector<CanonicalMember> members;
  return members;
}

}  // namespace internal

namespace {

using internal::CanonicalMember;
using internal::MemberStack;

ReadStatus read_canonical_object(Reader& reader, std::string& out) {
  out.push_back('{');
  const std::size_t start = out.size();
  MemberStack members;
  bool ordered = true;  // keys strictly ascending so far: the text is canonical as it stands
  std::string key;
  for (;;) {
    ORVANTA_TRY_ASSIGN(const bool more, reader.next_key(key));
    if (!more) break;
    ORVANTA_TRY(reader.begin_member_value());
    if (!members.empty()) out.push_back(',');
    const std::size_t begin = out.size();
    append_string(out, key);
    out.push_back(':');
    ORVANTA_TRY(read_canonical(reader, out));
    // Must come before the push, which moves `key` away and would make back() the new member. An
    // equal key also clears the flag, so repeats reach the code that drops them.
    if (!members.empty() && !(members.back().key < key)) ordered = false;
    members.push({std::move(key), begin, out.size()});
  }
  ORVANTA_TRY(reader.end_object());
  if (!ordered) {
    // Stable, so that of repeated keys the one read last ends its run and is the one kept.
    std::stable_sort(
        members.begin(), members.end(),
        [](const CanonicalMember& a, const CanonicalMember& b) { return a.key < b.key; });
    std::string sorted;
    sorted.reserve(out.size() - start);
    for (std::size_t i = 0; i < members.size(); ++i) {
      // For {"a":1,"a":2} the first member is skipped and "a":2 is kept.
      if (i + 1 < members.size() && members[i].key == members[i + 1].key) continue;
      // Tests the text rather than `i`, since the first members may have been skipped.
      if (!sorted.empty()) sorted.push_back(',');
      sorted.append(out, members[i].begin, members[i].end - members[i].begin);
    }
    // `sorted` is a separate string because the recorded ranges point into `out`, which can be cut
    // back only after the last copy.
    out.resize(start);
    out += sorted;
  }
  out.push_back('}');
  return Ok{};
}

}  // namespace

ReadStatus read_canonical(Reader& reader, std::string& out) {
  Value scalar;
  ORVANTA_TRY_ASSIGN(const std::optional<Container> opened, reader.begin_value(scalar));
  if (!opened) {
    write(out, scalar, Style::kCompact);
    return Ok{};
  }
  switch (*opened) {
    case Container::kArray: {
      out.push_back('[');
      bool first = true;
      for (;;) {
        ORVANTA_TRY_ASSIGN(const bool more, reader.next_element());
        if (!more) break;
        if (!first) out.push_back(',');
        first = false;
        ORVANTA_TRY(read_canonical(reader, out));
      }
      ORVANTA_TRY(reader.end_array());
      out.push_back(']');
      return Ok{};
    }
    case Container::kObject:
      return read_canonical_object(reader, out);
  }
  return Ok{};
}

}  // namespace orvanta::json
