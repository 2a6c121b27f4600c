// Telling the person: the notification command (notify-send on a Linux desktop, a program of the
// phone's terminal app), run without a shell with the entry's title and the reminder's text as its
// last two arguments.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvanta::remind {

// Runs `command` (a program, found on PATH, and its fixed words) with `title` and `text` after
// them, its standard input from /dev/null, and waits for it up to `timeout` (then kills it).
// Fails with a one-line reason: it could not be started, was killed, ran too long, or exited
// with another status than 0.
Status<std::string> notify(const std::vector<std::string>& command, const std::string& title,
                           const std::string& text, std::chrono::milliseconds timeout);

}  // namespace orvanta::remind
