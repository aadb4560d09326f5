// The headless display with a stopwatch: the benchmark's script of keys, where a key can
// start a timing that ends when the program reaches the point that matters (it waits for
// the next key, or shows a given screen).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "services/screen/screen.h"

namespace bench {

class TimedDisplay : public HeadlessDisplay {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether a timing ends here: `waiting` is true where the program waits for a key,
  // false where it only shows the screen.
  using Until = std::function<bool(const Screen&, bool waiting)>;
  // The default end: the next point where the program waits for a key.
  static bool next_wait(const Screen&, bool waiting) { return waiting; }

  void key(int k);
  void text(std::string_view t);
  // The clock starts when the next key given is handed to the program.
  void time_next_key(std::string name, Until until = next_wait);
  // The clock starts now.
  void time_from_now(std::string name, Until until);

  struct Interval {
    std::string name;
    double seconds;
  };
  const std::vector<Interval>& intervals() const { return done_; }
  // Timings started and not ended when the script ran out.
  size_t unfinished() const { return open_.size(); }

  // Called at every wait and show (the memory sampler's chance).
  std::function<void()> on_event;

  int read_key(const Screen& screen) override;
  void show(const Screen& screen) override;

 private:
  struct Open {
    std::string name;
    Until until;
    Clock::time_point start;
  };
  void finish(const Screen& screen, bool waiting, Clock::time_point now);
  std::map<long, Open> at_key_;  // key number, in the order given -> timing it starts
  std::vector<Open> open_;
  std::vector<Interval> done_;
  long given_ = 0;
};

}  // namespace bench
