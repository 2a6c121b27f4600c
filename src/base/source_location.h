// SourceLocation: a place in the sources, like std::source_location, which libc++ before 15
// lacks (Debian 12's libc++ 14, and so the Android NDK r25's). current() used as a default
// argument names the place of the call that the default argument completes.
#pragma once

#include <cstdint>

namespace orvanta {

class SourceLocation {
 public:
  static constexpr SourceLocation current(
      const char* file = __builtin_FILE(),
      std::uint_least32_t line = static_cast<std::uint_least32_t>(__builtin_LINE())) noexcept {
    return SourceLocation(file, line);
  }

  constexpr SourceLocation() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  constexpr SourceLocation(const char* file, std::uint_least32_t line) noexcept
      : file_(file), line_(line) {}

  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};

}  // namespace orvanta
