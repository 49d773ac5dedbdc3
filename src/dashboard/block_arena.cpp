#include "dashboard/block_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace quorvel::dashboard {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxRegion = std::size_t{64} << 20;

std::uintptr_t align_up(std::uintptr_t v, std::size_t a) {
    return (v + a - 1) & ~(a - 1);
}

}  // namespace

void advise_huge_pages(void* p, std::size_t n) {
    const auto begin = align_up(reinterpret_cast<std::uintptr_t>(p), kHugePage);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHugePage - 1);
    if (end > begin) {
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

BlockArena::BlockArena(BlockArena&& o) noexcept
    : regions_(std::move(o.regions_)),
      next_(std::exchange(o.next_, nullptr)),
      end_(std::exchange(o.end_, nullptr)),
      next_size_(std::exchange(o.next_size_, std::size_t{1} << 20)) {
    o.regions_.clear();
}

BlockArena& BlockArena::operator=(BlockArena&& o) noexcept {
    if (this != &o) {
        release();
        regions_ = std::move(o.regions_);
        o.regions_.clear();
        next_ = std::exchange(o.next_, nullptr);
        end_ = std::exchange(o.end_, nullptr);
        next_size_ = std::exchange(o.next_size_, std::size_t{1} << 20);
    }
    return *this;
}

BlockArena::~BlockArena() {
    release();
}

void BlockArena::release() {
    for (const auto& r : regions_) munmap(r.base, r.size);
    regions_.clear();
    next_ = end_ = nullptr;
}

void BlockArena::add_region(std::size_t at_least) {
    std::size_t size = next_size_;
    while (size < at_least) size *= 2;
    if (next_size_ < kMaxRegion) next_size_ *= 2;
    // Regions of huge-page size are mapped with room to start on a 2 MiB
    // boundary, which is where the kernel can place such pages.
    const bool huge = size >= kHugePage;
    const std::size_t mapped = huge ? size + kHugePage : size;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    regions_.push_back({base, mapped});
    char* start = static_cast<char*>(base);
    if (huge) {
        start =
            reinterpret_cast<char*>(align_up(reinterpret_cast<std::uintptr_t>(base), kHugePage));
        advise_huge_pages(start, size);
    }
    next_ = start;
    end_ = start + size;
}

void* BlockArena::take(std::size_t n, std::size_t align) {
    auto at = align_up(reinterpret_cast<std::uintptr_t>(next_), align);
    if (next_ == nullptr || at + n > reinterpret_cast<std::uintptr_t>(end_)) {
        add_region(n + align);
        at = align_up(reinterpret_cast<std::uintptr_t>(next_), align);
    }
    next_ = reinterpret_cast<char*>(at + n);
    return reinterpret_cast<void*>(at);
}

}  // namespace quorvel::dashboard
