/*
 * Keys are numbered from 0 as they are given, and that number ties a timing to its key. A timing
 * waits in at_key_ until its key is handed over, runs in open_ until its condition holds at a wait
 * or a show, then moves to done_.
 */
#include "timed_display.h"

namespace bench {

void TimedDisplay::key(int k) {
  push_key(k);
  ++given_;
}

void TimedDisplay::text(std::string_view t) {
  push_text(t);
  given_ += static_cast<long>(t.size());
}

void TimedDisplay::time_next_key(std::string name, Until until) {
  at_key_[given_] = Open{std::move(name), std::move(until), {}};
}

void TimedDisplay::time_from_now(std::string name, Until until) {
  open_.push_back(Open{std::move(name), std::move(until), Clock::now()});
}

void TimedDisplay::finish(const Screen& screen, bool waiting, Clock::time_point now) {
  for (size_t i = 0; i < open_.size();) {
    if (open_[i].until(screen, waiting)) {
      done_.push_back({open_[i].name, std::chrono::duration<double>(now - open_[i].start).count()});
      open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

int TimedDisplay::read_key(const Screen& screen) {
  // Running timings are checked before the key is taken and new ones opened after it, so a timing
  // cannot end at the very wait that delivers its key.
  finish(screen, true, Clock::now());
  if (on_event) on_event();
  const long n = keys_read();
  const int k = HeadlessDisplay::read_key(screen);
  if (auto it = at_key_.find(n); it != at_key_.end()) {
    it->second.start = Clock::now();
    open_.push_back(std::move(it->second));
    at_key_.erase(it);
  }
  return k;
}

void TimedDisplay::show(const Screen& screen) {
  finish(screen, false, Clock::now());
  if (on_event) on_event();
  HeadlessDisplay::show(screen);
}

}  // namespace bench
