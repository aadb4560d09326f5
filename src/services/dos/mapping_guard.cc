#include "services/dos/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// A slot is taken before it is filled; the handler sees it only once its base is there,
// and its length is stored before that, so a fault in between never meets a length of 0.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> base{0};
  std::atomic<size_t> length{0};
};

constexpr size_t kSlots = 64;
Slot g_slots[kSlots];
std::atomic<unsigned long> g_cut_short{0};
struct sigaction g_previous {};

// The registered mapping that holds `address`, or nullptr.
Slot* slot_holding(uintptr_t address) {
  for (Slot& slot : g_slots) {
    const uintptr_t base = slot.base.load(std::memory_order_acquire);
    if (base != 0 && address >= base && address - base < slot.length.load()) return &slot;
  }
  return nullptr;
}

extern "C" void on_bus_error(int sig, siginfo_t* info, void* /*context*/) {
  // A positive code is a fault the kernel raised at an address; others were sent.
  const bool fault = info->si_code > 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (Slot* slot = fault ? slot_holding(address) : nullptr) {
    // Blank pages from the faulting one to the mapping's end; the read is then repeated.
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = address & ~(page - 1);
    const uintptr_t end = slot->base.load() + slot->length.load();
    if (::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      g_cut_short.fetch_add(1);
      return;
    }
  }
  // Not ours: the handler that was there before takes it, as if this one were not. A
  // fault returns to its instruction, which faults again under that handler.
  sigaction(SIGBUS, &g_previous, nullptr);
  if (!fault) raise(sig);
}

// Puts the handler in place unless it is there already; whoever installed theirs since
// is kept as the previous one.
void ensure_handler() {
  struct sigaction current {};
  sigaction(SIGBUS, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_bus_error) return;
  struct sigaction ours {};
  ours.sa_sigaction = on_bus_error;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_SIGINFO | SA_NODEFER;
  g_previous = current;
  sigaction(SIGBUS, &ours, nullptr);
}

}  // namespace

bool guard_mapping(const char* address, size_t length) {
  ensure_handler();
  for (Slot& slot : g_slots) {
    bool expected = false;
    if (slot.taken.compare_exchange_strong(expected, true)) {
      slot.length.store(length, std::memory_order_release);
      slot.base.store(reinterpret_cast<uintptr_t>(address), std::memory_order_release);
      return true;
    }
  }
  return false;
}

void unguard_mapping(const char* address) {
  for (Slot& slot : g_slots) {
    uintptr_t expected = reinterpret_cast<uintptr_t>(address);
    if (slot.base.compare_exchange_strong(expected, 0)) {
      slot.length.store(0);
      slot.taken.store(false, std::memory_order_release);
      return;
    }
  }
}

unsigned long mappings_cut_short() { return g_cut_short.load(); }
