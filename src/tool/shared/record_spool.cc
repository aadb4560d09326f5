#include "tool/shared/record_spool.h"

#include "tool/shared/tool.h"

namespace tool {

RecordSpool::~RecordSpool() {
  if (in_flight_.valid()) in_flight_.wait();
}

void RecordSpool::add(std::string_view record) {
  if (append_ == nullptr) return;
  buffer_ += record;
  if (buffer_.size() >= (1 << 20)) flush();
}

// The records so far go to the file on a thread of their own while the next are checked;
// one write is in flight at a time, and its failure is thrown at the next.
void RecordSpool::flush() {
  wait_for_write();
  if (buffer_.empty()) return;
  writing_.swap(buffer_);
  buffer_.clear();
  in_flight_ = std::async(std::launch::async, [this] { return append_->add(writing_); });
}

void RecordSpool::finish() {
  flush();
  wait_for_write();
}

void RecordSpool::wait_for_write() {
  if (!in_flight_.valid()) return;
  if (!in_flight_.get()) throw failure_error(append_->failure());
}

}  // namespace tool
