/*
 * Turns the type bits of a file mode into wording for messages.
 */
#include "base/file_kind.h"

#include <sys/stat.h>

namespace orvanta {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a file of an unknown kind";
}

}  // namespace

bool is_regular_file(mode_t mode) { return S_ISREG(mode); }

// Meant for modes that is_regular_file refuses: a regular one would fall through to the unknown
// kind.
std::string not_a_regular_file_text(mode_t mode) {
  return std::string(kind_of(mode)) + ", not a regular file";
}

}  // namespace orvanta
