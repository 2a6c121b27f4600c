// Result<T, E>: the value of an operation or the error that stopped it. Expected failures travel
// as values through module boundaries; exceptions are kept for faults.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvanta {

// Wraps an error so that Result<T, E> can be built from it even when T and E are alike.
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  template <class F>
  Result(Failure<F> failure)  // NOLINT: implicit
      : data_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(data_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(data_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(data_));
  }

 private:
  std::variant<T, E> data_;
};

// Result of an operation that yields nothing but may fail.
struct Ok {};

template <class E>
using Status = Result<Ok, E>;

}  // namespace orvanta

// The two ways an error is passed on: ORVANTA_TRY for a Status or a Result whose value is not
// wanted, ORVANTA_TRY_ASSIGN for a Result whose value is. Both return the error from the
// enclosing function, which returns a Result or Status with the same error type.

// Returns the error of `expr` (a Result or Status), if it has one.
#define ORVANTA_TRY(expr)                                               \
  do {                                                                  \
    if (auto orvanta_try_result_ = (expr); !orvanta_try_result_.ok()) { \
      return ::orvanta::fail(std::move(orvanta_try_result_).error());   \
    }                                                                   \
  } while (false)

// Returns the error of the Result that the expression after `lhs` gives, if it has one, and
// otherwise initialises or assigns `lhs` (a declaration, or anything assignable) with its value:
//   ORVANTA_TRY_ASSIGN(const bool more, reader.next_element());
// It is more than one statement: it stands in a block of its own, never as the body of an `if`.
#define ORVANTA_TRY_ASSIGN(lhs, ...) \
  ORVANTA_TRY_ASSIGN_IMPL_(ORVANTA_TRY_CONCAT_(orvanta_try_value_, __LINE__), lhs, __VA_ARGS__)

#define ORVANTA_TRY_CONCAT_(a, b) ORVANTA_TRY_CONCAT_IMPL_(a, b)
#define ORVANTA_TRY_CONCAT_IMPL_(a, b) a##b
#define ORVANTA_TRY_ASSIGN_IMPL_(result, lhs, ...)                     \
  auto result = (__VA_ARGS__);                                         \
  if (!result.ok()) return ::orvanta::fail(std::move(result).error()); \
  lhs = std::move(result).value()
