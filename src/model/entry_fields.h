// The fields of an Entry, listed once: the order of the struct (which is the order their keys
// are written in and the order of the array form), what a field left out of the input becomes,
// and whether a PUT replaces it. Reading, defaults, writing, sizing, the invalid-length message
// and the PUT replacement all go through this list.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "model/entry.h"

namespace orvanta::model {

enum class WhenAbsent {
  kRequired,         // "missing field" in an object; an array ending before it is too short
  kDefault,          // takes its default in both forms
  kDefaultInObject,  // takes its default in an object; an array must carry it
};

template <auto Member>
struct EntryField {
  using Type = std::remove_cvref_t<decltype(std::declval<Entry&>().*Member)>;
  static constexpr auto member = Member;

  std::string_view name;
  WhenAbsent when_absent;
  bool replaced_by_put;
  // The value of a field left out; null for the empty value, Type{}.
  Type (*make_default)() = nullptr;

  Type default_value() const { return make_default != nullptr ? make_default() : Type{}; }
};

inline constexpr auto kEntryFields = std::tuple{
    EntryField<&Entry::id>{"id", WhenAbsent::kDefault, false, &Uuid::random_v4},
    EntryField<&Entry::template_type>{"template_type", WhenAbsent::kRequired, false},
    EntryField<&Entry::title>{"title", WhenAbsent::kRequired, true},
    EntryField<&Entry::description>{"description", WhenAbsent::kDefault, true},
    EntryField<&Entry::tags>{"tags", WhenAbsent::kDefault, true},
    EntryField<&Entry::frequency>{"frequency", WhenAbsent::kDefaultInObject, true},
    EntryField<&Entry::status>{"status", WhenAbsent::kDefault, false, &default_status},
    EntryField<&Entry::event_date>{"event_date", WhenAbsent::kDefault, true},
    EntryField<&Entry::details>{"details", WhenAbsent::kRequired, true},
    EntryField<&Entry::created_at>{"created_at", WhenAbsent::kDefault, false, &Timestamp::now},
    EntryField<&Entry::updated_at>{"updated_at", WhenAbsent::kDefaultInObject, false},
};

inline constexpr std::size_t kEntryFieldCount = std::tuple_size_v<decltype(kEntryFields)>;

namespace detail {

// Converts to anything: an aggregate takes as many of these as it has members, and no more.
struct AnyMember {
  template <class T>
  operator T() const;  // NOLINT: implicit; declared only, for unevaluated use
};

template <class T, std::size_t... I>
constexpr bool initializable_with(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyMember{})...}; };
}

template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (initializable_with<T>(std::make_index_sequence<N + 1>{})) {
    return member_count<T, N + 1>();
  } else {
    return N;
  }
}

}  // namespace detail

static_assert(kEntryFieldCount == detail::member_count<Entry>(),
              "every member of Entry needs its line in kEntryFields, in declaration order");

// Calls `f` with every field of kEntryFields, in order.
template <class F>
constexpr void for_each_entry_field(F&& f) {
  std::apply([&f](const auto&... field) { (f(field), ...); }, kEntryFields);
}

// Calls `f` with field number `index` (below kEntryFieldCount).
template <class F>
void visit_entry_field(std::size_t index, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>(((index == I && (f(std::get<I>(kEntryFields)), true)) || ...));
  }
  (std::make_index_sequence<kEntryFieldCount>{});
}

}  // namespace orvanta::model
