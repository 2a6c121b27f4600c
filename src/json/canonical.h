// Reading a JSON value as its canonical compact text, the form in which entries keep their
// `details`: no white space, the keys of every object in ascending byte order and each once,
// numbers and strings in the forms Writer writes. Equal texts are equal values.
#pragma once

#include <string>

#include "json/reader.h"

namespace orvanta::json {

// Reads the next value of `reader`, any JSON value, as its canonical compact text appended to
// `out`: the text write(kCompact) makes of what Reader::read_value would read (of repeated keys
// the last one read), with the same errors at the same places, but without building the value.
ReadStatus read_canonical(Reader& reader, std::string& out);

}  // namespace orvanta::json
