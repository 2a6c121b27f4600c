// A fresh directory for a test, under the system's temporary directory, removed with everything
// in it when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace orvanta {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  void write(std::string_view name, std::string_view contents) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

// The whole content of the file at `path` (empty when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace orvanta
