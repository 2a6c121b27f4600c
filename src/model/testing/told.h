// What a save's report tells, gathered as the program writes it, for the model's tests.
#pragma once

#include <string>

#include "model/save_report.h"

namespace orvanta::model::testing {

struct Told {
  std::string out;  // standard output
  std::string err;  // standard error
};

inline Told told(const SaveReport& report) {
  Told told;
  for (const SaveReport::Line& line : report.lines()) {
    (line.stream == SaveReport::Stream::kOutput ? told.out : told.err) += line.text;
  }
  return told;
}

}  // namespace orvanta::model::testing
