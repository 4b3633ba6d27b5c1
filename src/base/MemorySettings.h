#pragma once
// Process-wide settings of the C library's memory allocator, made once at start-up before
// any thread is started.

namespace cant {

// Keeps freed memory in the allocator for reuse instead of handing it back to the system
// after every large block: large blocks (page images, run tables, score buffers) come from
// the heap up to 32 MB, and up to 64 MB of free memory at the top of a heap stay with the
// process. Memory the system has to hand out afresh is costly on first touch (a page fault
// per 4 KB, which in a virtual machine can cost more than the work done on the page), and
// the default of returning and re-mapping each large block made every recognised page fault
// its tables in anew. Without effect where the allocator is not the C library's (a
// sanitizer's own). Returns true when every setting was accepted.
bool ApplyProcessMemorySettings();

}  // namespace cant
