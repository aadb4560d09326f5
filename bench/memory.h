// The process's own anonymous memory (RssAnon of /proc/self/status: heap and stacks, not
// the pages of mapped files), and a thread that keeps its peak while it runs.
#pragma once

#include <atomic>
#include <thread>

namespace bench {

// RssAnon in kB, or -1 where the system does not tell.
long anonymous_kb();

class MemorySampler {
 public:
  MemorySampler();  // starts sampling every millisecond
  ~MemorySampler();
  MemorySampler(const MemorySampler&) = delete;
  MemorySampler& operator=(const MemorySampler&) = delete;

  // One more sample, from the caller's thread.
  void sample();
  long peak_kb() const { return peak_.load(); }

 private:
  std::atomic<long> peak_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
