// The run's durable steps (each write to a store, each line flushed to the archive) pass here
// first. For the tests that end a run before each of them in turn: with ORVANTA_SYNC_KILL_BEFORE
// set to N, the process kills itself (SIGKILL) before its Nth step.
#pragma once

#include <string_view>

namespace orvanta::sync {

void durable_step(std::string_view what);

}  // namespace orvanta::sync
