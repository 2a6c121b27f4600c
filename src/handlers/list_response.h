// How the list body travels: a list answer put into a response, its body copied, shared whole,
// sent by gathered writes from the pieces it holds, or sent from its memory file.
#pragma once

#include <memory>

#include "http/response.h"
#include "model/list_answer.h"

namespace orvanta::handlers {

// Puts the body of `answer` into `response`: a short body (at most 4096 bytes) copied into
// Response::body, which is cheaper than a stream object; a longer one held whole as a stream of
// one chunk, so that head and body still leave in one write; one with a memory file as a stream
// that names the file, for the kernel to send from; one in pieces as a stream that hands its
// pieces over for gathered writes. What the stream sends is shared with the store until it has
// been sent.
void put_list_answer(std::shared_ptr<const model::ListAnswer> answer, http::Response& response);

}  // namespace orvanta::handlers
