// Large blocks of memory go back to the system when they are freed.
//
// A reply of many megabytes is built, handed over and freed once per query.
// glibc's allocator by default raises its threshold for mapping a block of
// its own to the size of the last such block freed, so the next reply of that
// size is carved from a worker thread's arena instead, and each arena then
// keeps its top megabytes resident after the reply is gone: about 8 MB more
// for each worker thread that has built one. A fixed threshold keeps every
// block of a megabyte or more in a mapping of its own, unmapped on free.
#pragma once

namespace quorvel {

// Call once, first thing in main. Where the allocator is not glibc's it does
// nothing.
void return_large_blocks_to_the_system();

}  // namespace quorvel
