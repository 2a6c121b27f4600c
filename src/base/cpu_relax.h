// A hint to the processor that the calling thread is waiting in a loop for another one.
#pragma once

namespace orvanta {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace orvanta
