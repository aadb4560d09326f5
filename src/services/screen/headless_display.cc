// The script's keys in a queue; checks wait on the step they were hung before; the film
// is a copy of each screen as it was given.
#include <utility>

#include "services/screen/screen.h"

void HeadlessDisplay::push_key(int k) {
  Step step{k, {}};
  if (!pending_checks_.empty()) {
    std::vector<Check> checks = std::move(pending_checks_);
    pending_checks_.clear();
    step.check = [checks = std::move(checks)](const Screen& s) {
      for (const Check& c : checks) c(s);
    };
  }
  keys_.push_back(std::move(step));
}

void HeadlessDisplay::push_text(std::string_view text) {
  for (char c : text) push_key(static_cast<unsigned char>(c));
}

void HeadlessDisplay::push_nearest(std::string_view text) {
  for (char c : text) {
    push_key(static_cast<unsigned char>(c));
    keys_.back().nearest = true;
  }
}

void HeadlessDisplay::at_next_key(Check check) { pending_checks_.push_back(std::move(check)); }

void HeadlessDisplay::take(Frame::Kind kind, const Screen& screen, long counts) {
  last_ = screen;
  if (keep_film_) film_.push_back(Frame{kind, screen, counts, -1});
}

int HeadlessDisplay::read_key(const Screen& screen) {
  take(Frame::Kind::key, screen);
  if (keys_.empty()) {
    // Checks hung after the last key run where the program waits in vain.
    std::vector<Check> checks = std::move(pending_checks_);
    pending_checks_.clear();
    for (const Check& c : checks) c(screen);
    throw ScriptEnd{};
  }
  Step step = std::move(keys_.front());
  keys_.pop_front();
  if (step.check) step.check(screen);
  ++keys_read_;
  nearest_ = step.nearest;
  if (keep_film_) film_.back().key = step.key;
  return step.key;
}

void HeadlessDisplay::show(const Screen& screen) {
  if (pause_ >= 0)
    take(Frame::Kind::pause, screen, pause_);
  else
    take(Frame::Kind::shown, screen);
}

// Through show(), so that a display built on this one sees a pause as a screen shown.
void HeadlessDisplay::show_pause(const Screen& screen, long counts) {
  pause_ = counts;
  show(screen);
  pause_ = -1;
}

bool HeadlessDisplay::take_alt_c() {
  if (keys_.empty() || keys_.front().key != key::alt_c) return false;
  Step step = std::move(keys_.front());
  keys_.pop_front();
  if (step.check) step.check(last_);
  ++keys_read_;
  return true;
}
