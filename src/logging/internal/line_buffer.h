// LineBuffer: the storage in which a thread formats its console log lines.
#pragma once

#include <string>

namespace orvanta::logging::internal {

// Why: a line is built piece by piece (time, level, spans, target, message, fields); reusing the
// thread's storage makes a line cost no allocation once earlier lines have made the room. An
// event formatted while another one is (in a field's value) finds it in use and takes a line of
// its own.
// Bound: none of its own: it keeps the room of the longest line the thread has formatted, and
// lines carry at most what a request brought (its head, or a rejection's text).
struct LineBuffer {
  std::string text;
  bool in_use = false;

  static LineBuffer& of_this_thread();
};

}  // namespace orvanta::logging::internal
