#include "services/table/scan_memory.h"

#include <algorithm>

long ScanMemory::first(int field, std::string_view value, const std::vector<int>& fields,
                       const Scan& scan) {
  auto covered = [&] { return std::find(fields_.begin(), fields_.end(), field); };
  if (!known_ || value_ != value || covered() == fields_.end()) {
    // Forgotten first: a scan cut short (a quit at a loop turn) leaves nothing half known.
    forget();
    std::vector<long> found = scan(fields);
    value_ = value;
    fields_ = fields;
    first_ = std::move(found);
    known_ = true;
  }
  const auto at = covered();
  return at == fields_.end() ? 0 : first_[static_cast<size_t>(at - fields_.begin())];
}

void ScanMemory::forget() {
  known_ = false;
  fields_.clear();
  first_.clear();
}
