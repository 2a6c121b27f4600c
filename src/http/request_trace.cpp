/*
 * Wraps a handler in a coroutine that opens a span, passes it inward through the request context,
 * awaits the answer and logs the outcome. Ownership of the span moves into the response at the
 * end, so the pointer in the context outlasts the coroutine. When `inner` throws, no closing event
 * is written and the span ends with the coroutine's frame.
 */
#include "http/request_trace.h"

#include <chrono>
#include <string>
#include <utility>

#include "logging/log.h"

namespace orvanta::http {
namespace {

// The display calls in Tracer give the values without names, in the order of this list.
constinit logging::SpanSite kRequestSpan{logging::Level::kDebug,
                                         "orvanta::request_trace::span",
                                         "request",
                                         {"method", "uri", "version"}};
constinit logging::EventSite kStarted{logging::Level::kDebug, "orvanta::request_trace::started"};
constinit logging::EventSite kFinished{
    logging::Level::kDebug, "orvanta::request_trace::finished", {"latency", "status"}};
// Latency comes second here but first in kFinished; the display calls follow each site's own
// order.
constinit logging::EventSite kFailed{
    logging::Level::kError, "orvanta::request_trace::failed", {"classification", "latency"}};

// The version field is a version's debug form, which is its plain name, unquoted.
std::string_view version_name(Version version) {
  switch (version) {
    case Version::kHttp10:
      return "HTTP/1.0";
    case Version::kHttp11:
      return "HTTP/1.1";
  }
  return "HTTP/1.1";
}

struct Tracer {
  Handler inner;

  asio::awaitable<Response> operator()(const Request& request, RequestContext& context,
                                       Body& body) const;
};

asio::awaitable<Response> Tracer::operator()(const Request& request, RequestContext& context,
                                             Body& body) const {
  // A steady clock, so that a change of the system time cannot distort the latency.
  const auto start = std::chrono::steady_clock::now();
  logging::SpanHandle span = ORVANTA_SPAN(kRequestSpan, nullptr)
                                 .display(request.method)
                                 .display(request.target)
                                 .display(version_name(request.version))
                                 .open();
  context.span = span.get();
  ORVANTA_EVENT(kStarted, span.get(), "started processing request");

  Response response = co_await inner(request, context, body);

  const bool failed = response.status >= 500 && response.status <= 599;
  // The latency text is built only when an event will use it. kFailed is asked separately because
  // its level can be enabled while DEBUG is off.
  if (kFinished.enabled() || (failed && kFailed.enabled())) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The cast cuts off fractions: 1999 microseconds give "1 ms", and 400 give "0 ms".
    const std::string latency =
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
        " ms";
    ORVANTA_EVENT(kFinished, span.get(), "finished processing request")
        .display(latency)
        .display(response.status);
    if (failed) {
      ORVANTA_EVENT(kFailed, span.get(), "response failed")
          .display("Status code: " + std::to_string(response.status) + " " +
                   std::string(reason_phrase(response.status)))
          .display(latency);
    }
  }
  // This comes after the events, since the move leaves `span` empty and they still need
  // span.get().
  response.keep_alive = KeepAlive(std::move(span));
  co_return response;
}

}  // namespace

Handler trace_requests(Handler inner) { return make_handler(Tracer{std::move(inner)}); }

}  // namespace orvanta::http
