// One libFuzzer target; SPOOL_FUZZ_TARGET names which ("table", "index", "report", "colour").
#include <cstdlib>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzFunction run = fuzz_function(SPOOL_FUZZ_TARGET);
  if (run == nullptr) std::abort();
  run(data, size);
  return 0;
}
