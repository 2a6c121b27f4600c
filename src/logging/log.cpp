/*
 * Installs one set of settings for the process and formats events and spans according to it. A
 * site that gets past max_level asks the installed filter once and keeps the answer. An Event then
 * builds its line in the thread's buffer, takes its fields through FieldWriter and writes the line
 * out when destroyed. A SpanBuilder fills a string of its own, which open() moves into a Span, so
 * events inside the span copy its text instead of formatting it again.
 */
#include "logging/log.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "base/os_error.h"
#include "base/utf8.h"
#include "logging/console.h"
#include "logging/internal/format.h"
#include "logging/internal/line_buffer.h"
#include "logging/internal/settings.h"

namespace orvanta::logging {
namespace internal {

// kOff is 0 and the least verbose level is 1, so until install() raises this no site passes.
std::atomic<std::uint8_t> max_level{static_cast<std::uint8_t>(LevelFilter::kOff)};

// Each thread has its own buffer, so in_use needs no lock.
LineBuffer& LineBuffer::of_this_thread() {
  thread_local LineBuffer buffer;
  return buffer;
}

}  // namespace internal
namespace {

// Set once by install() and never freed: events may be emitted until the process ends.
std::atomic<const internal::Settings*> installed{nullptr};

bool colour_on() {
  const internal::Settings* settings = installed.load(std::memory_order_acquire);
  return settings != nullptr && settings->colour;
}

// Goes straight to standard error: an event would be written to the same output that has just
// failed.
void report_write_failure(int error) {
  write_stderr(
      "[orvanta::logging] Unable to write an event to the Writer for this Subscriber! "
      "Error: " +
      os_error_text(error) + "\n\n");
}

}  // namespace

bool Site::decide() const {
  const internal::Settings* settings = installed.load(std::memory_order_acquire);
  // Returns without storing, so that the refusal is not kept: enabled() reads max_level relaxed
  // and may see the new level before this thread sees the settings.
  if (settings == nullptr) return false;
  const bool pass = event_ ? settings->filter.allows_event(level_, target_, fields())
                           : settings->filter.allows_span(level_, target_);
  // Threads may decide at the same time, but the installed settings do not change, so they store
  // the same answer.
  interest_.store(pass ? Interest::kAlways : Interest::kNever, std::memory_order_relaxed);
  return pass;
}

namespace internal {

// Each call uses up one field name, so a site with two fields needs exactly two calls, in the
// site's order. separate_ starts true for an event, whose first field follows the message, and
// false for a span, whose first field follows "{".
template <class Self>
void FieldWriter<Self>::append_field(std::string_view value, bool debug) {
  assert(next_ < site_.fields().size());
  if (separate_) *out_ += ' ';
  separate_ = true;
  internal::append_field(*out_, colour_, site_.fields()[next_++], value, debug);
}

// The member's definition is in this source file, so each class that derives from FieldWriter
// needs its instantiation here to link.
template class FieldWriter<Event>;
template class FieldWriter<SpanBuilder>;

}  // namespace internal

Event::Event(const EventSite& site, const Span* span, std::string_view message)
    : FieldWriter(site, colour_on(), true) {
  internal::LineBuffer& line_buffer = internal::LineBuffer::of_this_thread();
  // An event formatted while another one is (in a field's value) gets a line of its own.
  if (line_buffer.in_use) {
    line_ = &own_line_;
  } else {
    line_buffer.in_use = true;
    line_ = &line_buffer.text;
    line_->clear();
  }
  // The base class was constructed before the line was chosen, so its output is set here, ahead of
  // the first field call.
  set_output(*line_);
  internal::append_line_start(*line_, colour(), std::chrono::system_clock::now(), site.level(),
                              span, site.target());
  internal::append_message(*line_, message);
}

// Runs at the end of the full expression that made the event, after its chained field calls.
Event::~Event() {
  assert(complete());
  *line_ += '\n';
  if (int error = write_stdout(*line_)) report_write_failure(error);
  internal::LineBuffer& line_buffer = internal::LineBuffer::of_this_thread();
  // An event with a line of its own must leave the flag set, because the outer event is still
  // using the buffer.
  if (line_ == &line_buffer.text) line_buffer.in_use = false;
}

SpanBuilder::SpanBuilder(const SpanSite& site, const Span* parent)
    : FieldWriter(site, colour_on(), false), parent_(parent) {
  set_output(context_);
  internal::append_span_open(context_, colour(), site.name(), !site.fields().empty());
}

// Moves the context out, so a builder can be opened only once.
SpanHandle SpanBuilder::open() {
  assert(complete());
  internal::append_span_close(context_, colour(), !fields().empty());
  return std::make_unique<const Span>(parent_, std::move(context_));
}

namespace internal {

Settings read_settings(const char* filter_variable, const char* no_color) {
  Settings settings;
  settings.colour = no_color == nullptr || *no_color == '\0';
  if (filter_variable == nullptr) {
    settings.filter = Filter::default_filter();
    return settings;
  }
  const std::string_view value = filter_variable;
  // Checked before parsing because the outcomes differ: bad encoding falls back to the default
  // filter, a bad directive to the empty one.
  if (!is_valid_utf8(value)) {
    settings.filter = Filter::default_filter();
    settings.warning = "Ignoring `" + std::string(kFilterVariable) +
                       "`: environment variable was not valid unicode: ";
    append_debug(settings.warning, value);
    settings.warning += '\n';
    return settings;
  }
  auto filter = parse_filter(value);
  if (filter) {
    settings.filter = std::move(filter).value();
    return settings;
  }
  settings.warning = "Ignoring `" + std::string(kFilterVariable) + "=";
  append_debug(settings.warning, value);
  settings.warning += "`: " + filter.error() + "\n";
  return settings;  // the empty filter: nothing passes
}

bool install(Settings settings) {
  static std::mutex installing;
  std::lock_guard guard(installing);
  // Relaxed is enough here, since the store below is made under the same mutex.
  if (installed.load(std::memory_order_relaxed) != nullptr) return false;
  // Read before the settings are moved from.
  const auto max = static_cast<std::uint8_t>(settings.filter.max_level());
  // The release store pairs with the acquire loads in decide() and colour_on(), which then see
  // complete settings. The level follows last, holding sites back until then.
  installed.store(new Settings(std::move(settings)), std::memory_order_release);
  max_level.store(max, std::memory_order_release);
  return true;
}

}  // namespace internal

bool init() {
  internal::Settings settings = internal::read_settings(
      std::getenv(internal::kFilterVariable.data()), std::getenv("NO_COLOR"));
  // Written before the settings are moved away, and even if install() then returns false.
  if (!settings.warning.empty()) write_stderr(settings.warning);
  return internal::install(std::move(settings));
}

}  // namespace orvanta::logging
