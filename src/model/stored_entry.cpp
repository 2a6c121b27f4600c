#include "model/stored_entry.h"

namespace orvanta::model {

std::string_view StoredEntry::version() const {
  // The two timestamps are the text's last members, and timestamp texts hold no double quote:
  // ...,"created_at":"TEXT","updated_at":null}  or  ...,"updated_at":"TEXT"}
  constexpr std::string_view kNoUpdate = R"(","updated_at":null})";
  std::string_view rest = text;
  if (rest.ends_with(kNoUpdate)) {
    rest.remove_suffix(kNoUpdate.size());
  } else {
    rest.remove_suffix(std::string_view(R"("})").size());
  }
  return rest.substr(rest.rfind('"') + 1);
}

}  // namespace orvanta::model
