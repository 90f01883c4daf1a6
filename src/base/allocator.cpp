#include "base/allocator.h"

#include <malloc.h>

#include <cstdlib>

namespace base {
namespace {

// A vehicle's statistics over 20,000 entries take about 9 MB while they are read, computed
// and written. With glibc's defaults the large blocks come fresh from the system on every
// request and go back afterwards, and each page of them costs a fault on first use: about
// 1,500 faults, more than half of the request's CPU time on a virtual machine. Kept, the
// next request reuses them without a fault; an idle server holds at most this much free
// memory per arena beyond what it held before.
constexpr int kKeptFreeMemory = 8 * 1024 * 1024;

void SetUnlessInEnvironment(const char* name, int parameter, int value) {
  if (std::getenv(name) == nullptr) mallopt(parameter, value);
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

}  // namespace base
