// A library that the black-box tests preload into the server (LD_PRELOAD) to set its real-time
// clock: with FROZEN_REALTIME=SECONDS[.NANOSECONDS] (since the epoch) CLOCK_REALTIME reads that
// instant every time; with COARSE_REALTIME_TICK=NANOSECONDS it reads the real time rounded down
// to a multiple of the tick, as a coarse clock would. Other clocks, and CLOCK_REALTIME without
// either variable, read as ever. The variables are read once, at the first reading.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

struct Setting {
  bool frozen = false;
  timespec at{};
  std::int64_t tick = 0;  // nanoseconds; 0: none
};

Setting read_setting() {
  Setting setting;
  if (const char* frozen = std::getenv("FROZEN_REALTIME")) {
    char* end = nullptr;
    setting.frozen = true;
    setting.at.tv_sec = static_cast<time_t>(std::strtoll(frozen, &end, 10));
    if (*end == '.') setting.at.tv_nsec = std::strtol(end + 1, nullptr, 10);
  } else if (const char* tick = std::getenv("COARSE_REALTIME_TICK")) {
    setting.tick = std::strtoll(tick, nullptr, 10);
  }
  return setting;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* out) noexcept {
  static const auto real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
  static const Setting setting = read_setting();
  const int result = real(clock, out);
  if (result != 0 || clock != CLOCK_REALTIME) return result;
  if (setting.frozen) {
    *out = setting.at;
  } else if (setting.tick > 0) {
    std::int64_t nanos = static_cast<std::int64_t>(out->tv_sec) * 1'000'000'000 + out->tv_nsec;
    nanos -= nanos % setting.tick;
    out->tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
    out->tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  }
  return 0;
}
