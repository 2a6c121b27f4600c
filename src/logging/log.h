// The console log: structured events (level, target, message, named fields), optionally inside
// spans, filtered by the environment and written one line each on standard output.
//
// Events and spans come from sites: objects declared once per place in the code (constinit, at
// namespace scope) that fix the level, the target and the field names, and cache the filter's
// decision. Emitting goes through the macros below, which evaluate the message and the field
// values only when the site passes the filter:
//
//   constinit logging::EventSite kReadFailed{logging::Level::kError, "orvanta::x", {"error"}};
//   ORVANTA_EVENT(kReadFailed, request.span, "Failed to read file").display(error_text);
//
// The span an event lies in is passed explicitly (a request's span travels with the request),
// since a request's work moves between threads.
#pragma once

#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/digits.h"
#include "logging/level.h"

namespace orvanta::logging {

namespace internal {
// The filter's most verbose level (a LevelFilter), kOff until init() has run.
extern std::atomic<std::uint8_t> max_level;
}  // namespace internal

// Where events or spans of one kind come from. Declare as constinit objects with static storage
// duration: they cache the filter's decision for their level, target and field names.
class Site {
 public:
  static constexpr std::size_t kMaxFields = 4;

  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Whether what this site emits passes the filter: one comparison with the filter's most
  // verbose level, then the decision taken at the first call after init() and kept.
  bool enabled() const {
    if (!passes(level_,
                static_cast<LevelFilter>(internal::max_level.load(std::memory_order_relaxed)))) {
      return false;
    }
    const Interest interest = interest_.load(std::memory_order_relaxed);
    return interest == Interest::kUnknown ? decide() : interest == Interest::kAlways;
  }

  Level level() const { return level_; }
  std::string_view target() const { return target_; }
  std::span<const std::string_view> fields() const {
    return std::span(fields_.data(), field_count_);
  }

 protected:
  constexpr Site(bool event, Level level, std::string_view target,
                 std::initializer_list<std::string_view> fields)
      : event_(event), level_(level), target_(target) {
    assert(fields.size() <= kMaxFields);
    for (std::string_view name : fields) fields_[field_count_++] = name;
  }

 private:
  enum class Interest : std::uint8_t { kUnknown, kNever, kAlways };
  bool decide() const;

  bool event_;
  Level level_;
  std::string_view target_;
  std::array<std::string_view, kMaxFields> fields_{};
  std::size_t field_count_ = 0;
  mutable std::atomic<Interest> interest_{Interest::kUnknown};
};

// Events with one level and target and, after the message, the named fields in this order.
class EventSite : public Site {
 public:
  constexpr EventSite(Level level, std::string_view target,
                      std::initializer_list<std::string_view> fields = {})
      : Site(true, level, target, fields) {}
};

// Spans named `name`, with the named fields in this order.
class SpanSite : public Site {
 public:
  constexpr SpanSite(Level level, std::string_view target, std::string_view name,
                     std::initializer_list<std::string_view> fields = {})
      : Site(false, level, target, fields), name_(name) {}
  std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// A span that passed the filter: its name and fields, formatted once, and the span it lies in.
// Events given it are written inside its context, the outermost span first. It must outlive the
// events emitted in it, and its parent must outlive it.
class Span {
 public:
  Span(const Span* parent, std::string context) : parent_(parent), context_(std::move(context)) {}
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  const Span* parent() const { return parent_; }
  // "name{fields}:" as it appears in a line (colour codes included when colour is on).
  std::string_view context() const { return context_; }

 private:
  const Span* parent_;
  std::string context_;
};

// Owns a span; null when the span did not pass the filter.
using SpanHandle = std::unique_ptr<const Span>;

namespace internal {

// Appends the named fields of a site to a line, in the site's order: each call takes the next
// name. Numbers and display texts are written as they are; debug texts in double quotes with
// escapes.
template <class Self>
class FieldWriter {
 public:
  Self& display(std::string_view value) {
    append_field(value, false);
    return static_cast<Self&>(*this);
  }
  Self& display(std::uint64_t number) { return display(DecimalDigits(number).view()); }
  Self& debug(std::string_view text) {
    append_field(text, true);
    return static_cast<Self&>(*this);
  }

 protected:
  // `separate_first`: whether the first field, like every later one, follows a space.
  FieldWriter(const Site& site, bool colour, bool separate_first)
      : site_(site), colour_(colour), separate_(separate_first) {}
  void set_output(std::string& out) { out_ = &out; }
  bool colour() const { return colour_; }
  std::span<const std::string_view> fields() const { return site_.fields(); }
  bool complete() const { return next_ == site_.fields().size(); }

 private:
  void append_field(std::string_view value, bool debug);

  const Site& site_;
  std::string* out_ = nullptr;
  bool colour_;
  bool separate_;
  std::size_t next_ = 0;
};

}  // namespace internal

// One event line in the making: the constructor writes the line's start and the message, each
// field call a field, the destructor writes the line out. Made by ORVANTA_EVENT only.
class Event : public internal::FieldWriter<Event> {
 public:
  Event(const EventSite& site, const Span* span, std::string_view message);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

 private:
  std::string* line_;
  std::string own_line_;  // when the thread's buffer is in use by an event being formatted
};

// A span in the making: fields in the site's order, then open(). Made by ORVANTA_SPAN only.
class SpanBuilder : public internal::FieldWriter<SpanBuilder> {
 public:
  SpanBuilder(const SpanSite& site, const Span* parent);
  SpanHandle open();

 private:
  const Span* parent_;
  std::string context_;
};

// Reads NO_COLOR and the filter variable ORVANTA_LOG and installs the console log for the whole
// process; a filter that cannot be used is reported on standard error (and the log then runs
// with the default filter, or with none). Called once, first thing at start-up: events emitted
// before it are dropped. False when a console log was installed before.
[[nodiscard]] bool init();

}  // namespace orvanta::logging

// Emits an event of `site` inside `span` (a const Span*, null for none), then its fields by
// chained calls: ORVANTA_EVENT(site, span, message).display(a).debug(b); When the site does not
// pass the filter, neither the message nor the fields are evaluated.
#define ORVANTA_EVENT(site, span, message) \
  if (!(site).enabled()) {                 \
  } else                                   \
    ::orvanta::logging::Event((site), (span), (message))

// A SpanHandle for a span of `site` inside `parent`, its fields by chained calls ended by
// open(): ORVANTA_SPAN(site, parent).display(a).open(). Null, with the fields not evaluated, when
// the site does not pass the filter.
#define ORVANTA_SPAN(site, parent)                     \
  !(site).enabled() ? ::orvanta::logging::SpanHandle() \
                    : ::orvanta::logging::SpanBuilder((site), (parent))
