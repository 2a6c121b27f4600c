#include "model/entry.h"

namespace orvanta::model {

std::string default_status() { return "Active"; }

}  // namespace orvanta::model
