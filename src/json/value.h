// The JSON value model: every JSON text reads into one Value and writes back from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvanta::json {

class Value;

using Array = std::vector<Value>;
// Members of an object, kept in ascending byte order of their keys, each key once. Readers
// insert with the rule "the value read last for a key wins".
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// A JSON value. Numbers written without fraction or exponent stay exact integers when they fit:
// 0 to 2^64-1 as UInt, -2^63 to -1 as Int (Int is never zero or positive). Every other number,
// "-0" included, is a Double.
class Value {
 public:
  enum class Kind { kNull, kBool, kUInt, kInt, kDouble, kString, kArray, kObject };

  Value() = default;
  Value(std::nullptr_t) {}              // NOLINT: implicit, as in JSON
  Value(bool b) : data_(b) {}           // NOLINT
  Value(std::uint64_t n) : data_(n) {}  // NOLINT
  // Stores a negative integer as Int and any other as UInt, so one number has one form.
  Value(std::int64_t n);                                 // NOLINT
  Value(int n) : Value(static_cast<std::int64_t>(n)) {}  // NOLINT
  Value(double d) : data_(d) {}                          // NOLINT
  Value(std::string s) : data_(std::move(s)) {}          // NOLINT
  Value(const char* s) : data_(std::string(s)) {}        // NOLINT
  Value(Array a) : data_(std::move(a)) {}                // NOLINT
  Value(Object o) : data_(std::move(o)) {}  // NOLINT: `o` must already be sorted and unique

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Structural equality; 1 (UInt) and 1.0 (Double) differ.
  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

// Inserts or replaces `key` in `object`, keeping the key order.
void set_member(Object& object, std::string key, Value value);

}  // namespace orvanta::json
