/*
 * Deletes a response's stream where BodyStream is a complete type, so that its virtual destructor
 * runs.
 */
#include "http/message.h"

namespace orvanta::http {

void DropBodyStream::operator()(BodyStream* stream) const noexcept { delete stream; }

}  // namespace orvanta::http
