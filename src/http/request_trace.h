// The request-tracing layer: one span and up to three events per request, around a handler. A
// layer beside the host check, which main puts outermost.
#pragma once

#include "http/message.h"

namespace orvanta::http {

// Wraps `inner` so that every request it answers is traced. Each request gets the span
// "request" (DEBUG) with its method, target as received and version, which the handlers inside
// find in RequestContext::span and which the response keeps alive (Response::keep_alive) until
// its body is done; the event "started processing request" (DEBUG) before `inner` runs;
// "finished processing request" (DEBUG) with the latency up to the response head and the status
// once `inner` answers; and, for a status of 500 to 599, "response failed" (ERROR) with the
// status's classification and the latency. The four share the target prefix
// "orvanta::request_trace".
Handler trace_requests(Handler inner);

}  // namespace orvanta::http
