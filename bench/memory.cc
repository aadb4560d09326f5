#include "memory.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace bench {

long anonymous_kb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "RssAnon:", 8) == 0) {
      kb = std::atol(line + 8);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

MemorySampler::MemorySampler() {
  sample();
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

MemorySampler::~MemorySampler() {
  stop_.store(true);
  thread_.join();
}

void MemorySampler::sample() {
  const long kb = anonymous_kb();
  long seen = peak_.load();
  while (kb > seen && !peak_.compare_exchange_weak(seen, kb)) {
  }
}

}  // namespace bench
