// The process's settings of glibc's allocator, made once at start-up before any thread
// exists, and the hand-back of freed memory to the system. The server and the benchmarks
// that stand for its requests make the same settings.
#pragma once

#include <chrono>

namespace base {

// Two arenas instead of up to eight per core, and freed memory of up to kKeptFreeMemory
// per arena kept for the next allocation instead of handed back to the system. Each
// setting that the environment makes (MALLOC_ARENA_MAX, MALLOC_TRIM_THRESHOLD_,
// MALLOC_MMAP_THRESHOLD_) still decides.
void ConfigureAllocator();

// Hands the free memory that the allocator keeps back to the system (malloc_trim), all of
// it, also the pages amid the heap. Costs a page fault per page for whoever allocates it
// again, so it suits moments after which little is allocated: a restore done, a server
// gone idle.
void GiveBackFreeMemory();

// Starts a thread that looks at the allocator every `period` and gives free memory back
// once the heap has stood still for a whole period with more than a little of it free:
// after a burst of large replies the server returns to its idle size, while a server under
// load keeps its free memory for the next requests. Call once, after ConfigureAllocator.
void GiveBackWhenIdle(std::chrono::seconds period);

}  // namespace base
