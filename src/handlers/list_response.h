// How the list body travels: a ListBody put into a response, copied, shared whole, or sent by
// gathered writes from the pieces it holds.
#pragma once

#include <memory>

#include "http/response.h"
#include "model/list_body.h"

namespace orvanta::handlers {

// Puts `body` into `response`: a short body (at most 4096 bytes) copied into Response::body,
// which is cheaper than a stream object; a longer one held whole as a stream of one chunk, so
// that head and body still leave in one write; one in pieces as a stream that hands its pieces
// over for gathered writes. The body is shared with the store until it has been sent.
void put_list_body(std::shared_ptr<const model::ListBody> body, http::Response& response);

}  // namespace orvanta::handlers
