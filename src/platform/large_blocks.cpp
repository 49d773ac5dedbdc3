#include "platform/large_blocks.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace quorvel {

void return_large_blocks_to_the_system() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
    constexpr int kMappedFrom = 1 << 20;
    // Setting it also stops the allocator from moving it; a refusal leaves
    // the allocator as it was, which only costs memory.
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

}  // namespace quorvel
