// The process's settings of glibc's allocator, made once at start-up before any thread
// exists. The server and the benchmarks that stand for its requests make the same ones.
#pragma once

namespace base {

// Two arenas instead of up to eight per core, and freed memory of up to kKeptFreeMemory
// per arena kept for the next allocation instead of handed back to the system. Each
// setting that the environment makes (MALLOC_ARENA_MAX, MALLOC_TRIM_THRESHOLD_,
// MALLOC_MMAP_THRESHOLD_) still decides.
void ConfigureAllocator();

}  // namespace base
