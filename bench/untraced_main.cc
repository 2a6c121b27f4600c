// orvanta without the request-tracing layer around the application: what bench/logging_cost.py
// compares the program with, to measure what the layer costs.
#include "app/app.h"

int main() { orvanta::app::run({.trace_requests = false}); }
