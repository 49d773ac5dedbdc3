// BlockArena: memory for large query results, handed out in pieces that
// never move and freed all at once with the arena.
//
// Results of a million rows touch a hundred megabytes or more, and on a
// virtual machine the page faults of fresh memory can cost more than the
// query itself. The arena maps regions of growing size (1 MiB first, then
// doubling up to 64 MiB) and asks the kernel to back the larger ones with
// 2 MiB pages, which takes those faults down by a factor of 512. Small
// results keep small: only touched pages are ever resident.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvel::dashboard {

class BlockArena {
  public:
    BlockArena() = default;
    BlockArena(BlockArena&& o) noexcept;
    BlockArena& operator=(BlockArena&& o) noexcept;
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;
    ~BlockArena();

    // n bytes aligned to align (a power of two up to 4096); never null.
    // Exhausted memory fails as operator new does, with std::bad_alloc.
    void* take(std::size_t n, std::size_t align = 1);

    // All the room left in the current region when it holds at least n
    // bytes, else all of a new region's; its size goes to *size. For a
    // writer that fills memory in order and asks again when it runs out.
    void* take_rest(std::size_t n, std::size_t* size);

  private:
    struct Region {
        void* base;          // the mapping
        std::size_t size;    // its size
        void* start;         // the part handed out
        std::size_t usable;  // and its size
    };
    void add_region(std::size_t at_least);
    void release();

    std::vector<Region> regions_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t next_size_ = std::size_t{1} << 20;
};

// Asks for 2 MiB pages on the whole 2 MiB-aligned part of [p, p + n), before
// the memory is first touched. Best effort: nothing happens where the kernel
// does not offer it.
void advise_huge_pages(void* p, std::size_t n);

}  // namespace quorvel::dashboard
