// How the static file service sends file bodies.
#pragma once

namespace orvanta::static_files {

struct Settings {
  // false: file bodies always go through memory in chunks, as on a system or file without
  // sendfile (the tests take both paths).
  bool zero_copy = true;
};

}  // namespace orvanta::static_files
