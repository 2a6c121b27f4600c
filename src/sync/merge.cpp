/*
 * Decides field by field which side's value an entry ends up with, given the value both last
 * agreed on. Fields compared whole go through pick, tags are merged as sets, and details are taken
 * apart key by key. The result gathers in one Merged, passed down by reference, where conflicts
 * and the names taken from B are noted on the way. A null base means nothing was agreed before, so
 * no difference can be put down to one side.
 */
#include "sync/merge.h"

#include <algorithm>
#include <set>

#include "json/reader.h"

namespace orvanta::sync {
namespace {

using OptionalValue = std::optional<json::Value>;

// The keys of `details` whose lists merge as sets.
bool is_set_key(std::string_view key) { return key == "checkins" || key == "completions"; }

json::Value as_value(const std::string& s) { return s; }
json::Value as_value(const std::optional<std::string>& s) { return s ? json::Value(*s) : nullptr; }
json::Value as_value(const std::optional<model::Timestamp>& t) {
  return t ? json::Value(t->to_string()) : nullptr;
}

// The three-way choice for a value compared whole.
template <class T>
T pick(const T* base, const T& a, const T& b, const std::string& name, Merged& out) {
  // Equality is tested first, so the same edit made on both sides is no conflict. After that, a
  // side equal to the base is the one that did not change, and the other side's value wins: base
  // "Milk", A "Milk" and B "Soy milk" give "Soy milk", and the name goes to from_b.
  if (a == b) return a;
  if (base != nullptr && *base == a) {
    out.from_b.push_back(name);
    return b;
  }
  if (base != nullptr && *base == b) return a;
  out.conflicts.push_back({name, as_value(a), as_value(b)});
  return a;
}

// Elements kept by a set merge: those on both sides, and those added on either (not in `base`).
// A's order, then B's additions in B's order.
template <class T>
std::vector<T> merge_sets(const std::vector<T>& base, const std::vector<T>& a,
                          const std::vector<T>& b) {
  const auto holds = [](const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  std::vector<T> result;
  // With base {shop, home}, A {shop, home, dairy} and B {shop, weekly}, this loop keeps shop and
  // dairy and drops home, which B removed; the next one adds weekly.
  for (const T& item : a) {
    if (holds(b, item) || !holds(base, item)) result.push_back(item);
  }
  for (const T& item : b) {
    if (!holds(a, item) && !holds(base, item)) result.push_back(item);
  }
  return result;
}

json::Value parse_details(const model::JsonText& text) {
  auto value = json::parse(text.text(), json::kRequestDepthLimit + 1);
  return value.ok() ? std::move(value).value() : json::Value();
}

OptionalValue member(const json::Value& object, const std::string& key) {
  // A value that is no object has no members, so a base whose details were plain text acts like
  // one without keys.
  if (object.kind() != json::Value::Kind::kObject) return std::nullopt;
  for (const auto& [name, value] : object.as_object()) {
    if (name == key) return value;
  }
  return std::nullopt;
}

// A list of check-ins or completions merged as a set; kept in order when it holds texts only
// (days and times, whose text order is their time order).
json::Value merge_list(const OptionalValue& base, const json::Value& a, const json::Value& b) {
  // Both a and b must be arrays, which merge_details checks before calling. A base that is missing
  // or no array counts as empty, so nothing then reads as removed.
  const json::Array empty;
  const json::Array& base_items =
      base && base->kind() == json::Value::Kind::kArray ? base->as_array() : empty;
  json::Array merged = merge_sets(base_items, a.as_array(), b.as_array());
  const bool texts = std::all_of(merged.begin(), merged.end(), [](const json::Value& v) {
    return v.kind() == json::Value::Kind::kString;
  });
  if (texts) {
    std::sort(merged.begin(), merged.end(), [](const json::Value& x, const json::Value& y) {
      return x.as_string() < y.as_string();
    });
  }
  return merged;
}

model::JsonText merge_details(const model::JsonText* base_text, const model::JsonText& a_text,
                              const model::JsonText& b_text, Merged& out) {
  if (a_text == b_text) return a_text;
  if (base_text != nullptr && *base_text == a_text) {
    out.from_b.emplace_back("details");
    return b_text;
  }
  if (base_text != nullptr && *base_text == b_text) return a_text;
  const json::Value a = parse_details(a_text);
  const json::Value b = parse_details(b_text);
  // Without two objects there are no keys to compare, so the field conflicts as a whole and A's
  // text stays.
  if (a.kind() != json::Value::Kind::kObject || b.kind() != json::Value::Kind::kObject) {
    out.conflicts.push_back({"details", a, b});
    return a_text;
  }
  const json::Value base = base_text != nullptr ? parse_details(*base_text) : json::Value();
  std::set<std::string> keys;
  for (const json::Value* side : {&a, &b, &base}) {
    if (side->kind() != json::Value::Kind::kObject) continue;
    for (const auto& [key, value] : side->as_object()) keys.insert(key);
  }
  json::Object merged;  // filled in key order, as Object requires
  for (const std::string& key : keys) {
    const OptionalValue va = member(a, key);
    const OptionalValue vb = member(b, key);
    const OptionalValue vbase = base_text != nullptr ? member(base, key) : std::nullopt;
    // A result left empty drops the key. If the base and B have "place":"Corner" and A has no such
    // key, vbase equals vb, so the empty va is taken and the removal stands.
    OptionalValue result;
    if (va == vb) {
      result = va;
    } else if (base_text != nullptr && vbase == va) {
      result = vb;
      out.from_b.push_back("details." + key);
    } else if (base_text != nullptr && vbase == vb) {
      result = va;
    } else if (is_set_key(key) && va && vb && va->kind() == json::Value::Kind::kArray &&
               vb->kind() == json::Value::Kind::kArray) {
      result = merge_list(vbase, *va, *vb);
    } else if (!va || !vb) {
      // Added on one side only, with nothing to compare against: kept.
      result = va ? va : vb;
      // A key removed on one side and changed on the other also ends here, so the change outlives
      // the removal.
      if (!va) out.from_b.push_back("details." + key);
    } else {
      out.conflicts.push_back({"details." + key, va, vb});
      result = va;
    }
    if (result) merged.emplace_back(key, std::move(*result));
  }
  return model::JsonText::of(json::Value(std::move(merged)));
}

}  // namespace

Merged merge(const Synced* base, const Synced& a, const Synced& b) {
  Merged out;
  Synced& v = out.value;
  v.template_type = a.template_type;
  v.title = pick(base ? &base->title : nullptr, a.title, b.title, "title", out);
  v.description =
      pick(base ? &base->description : nullptr, a.description, b.description, "description", out);
  // Whole lists are compared first, so order counts: a side that merely reordered its tags passes
  // its order on. merge_sets runs when the sides differ from each other and from the base.
  if (a.tags == b.tags) {
    v.tags = a.tags;
  } else if (base != nullptr && base->tags == a.tags) {
    v.tags = b.tags;
    out.from_b.emplace_back("tags");
  } else if (base != nullptr && base->tags == b.tags) {
    v.tags = a.tags;
  } else {
    v.tags = merge_sets(base ? base->tags : std::vector<std::string>{}, a.tags, b.tags);
  }
  v.frequency = pick(base ? &base->frequency : nullptr, a.frequency, b.frequency, "frequency", out);
  v.event_date =
      pick(base ? &base->event_date : nullptr, a.event_date, b.event_date, "event_date", out);
  v.details = merge_details(base ? &base->details : nullptr, a.details, b.details, out);
  return out;
}

}  // namespace orvanta::sync
