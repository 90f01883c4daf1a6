#include "base/allocator.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace base {
namespace {

// A vehicle's statistics over 20,000 entries take about 9 MB while they are read, computed
// and written. With glibc's defaults the large blocks come fresh from the system on every
// request and go back afterwards, and each page of them costs a fault on first use: about
// 1,500 faults, more than half of the request's CPU time on a virtual machine. Kept, the
// next request reuses them without a fault; the idle watch (GiveBackWhenIdle) hands them
// back once the server has stood still.
constexpr int kKeptFreeMemory = 8 * 1024 * 1024;

// Free memory below this is not worth a pass over the heap.
constexpr std::size_t kWorthGivingBack = std::size_t{1} << 20;

void SetUnlessInEnvironment(const char* name, int parameter, int value) {
  if (std::getenv(name) == nullptr) mallopt(parameter, value);
}

// The heap in use and free. Both the same over a whole period: nothing was allocated or
// freed in between that changed the arenas, which a server under load almost never shows.
struct HeapLook {
  std::size_t in_use = 0;
  std::size_t free = 0;
};

HeapLook LookAtHeap() {
  const struct mallinfo2 info = mallinfo2();
  return {info.uordblks + info.hblkhd, info.fordblks};
}

[[noreturn]] void WatchForIdle(std::chrono::seconds period) {
  HeapLook last = LookAtHeap();
  for (;;) {
    std::this_thread::sleep_for(period);
    const HeapLook now = LookAtHeap();
    if (now.in_use == last.in_use && now.free == last.free && now.free > kWorthGivingBack) {
      GiveBackFreeMemory();
      last = LookAtHeap();
    } else {
      last = now;
    }
  }
}

}  // namespace

void ConfigureAllocator() {
  // Every connection runs on a thread of its own. With glibc's default of up to eight
  // malloc arenas per core, memory that one connection's thread frees stays in an arena
  // that the next threads may not use, and the resident size creeps up under load; two
  // arenas keep it flat.
  SetUnlessInEnvironment("MALLOC_ARENA_MAX", M_ARENA_MAX, 2);
  // Blocks below this size come from the arenas rather than from mappings of their own,
  // and a free block at an arena's end is handed back only beyond it.
  SetUnlessInEnvironment("MALLOC_MMAP_THRESHOLD_", M_MMAP_THRESHOLD, kKeptFreeMemory);
  SetUnlessInEnvironment("MALLOC_TRIM_THRESHOLD_", M_TRIM_THRESHOLD, kKeptFreeMemory);
}

void GiveBackFreeMemory() { malloc_trim(0); }

void GiveBackWhenIdle(std::chrono::seconds period) {
  try {
    std::thread(WatchForIdle, period).detach();
  } catch (const std::system_error&) {
    // No thread: freed memory stays with the allocator, as it does under load.
  }
}

}  // namespace base
