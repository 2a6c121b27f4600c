// Texts for operating-system error numbers, as the program shows them to people.
#pragma once

#include <string>

namespace orvanta {

// "Permission denied (os error 13)": the system's description, then the number.
std::string os_error_text(int error_number);

// The system's description alone ("Permission denied").
std::string os_error_description(int error_number);

// The symbolic name of an error number ("EADDRINUSE"), or "E?" when unknown.
const char* os_error_name(int error_number);

}  // namespace orvanta
