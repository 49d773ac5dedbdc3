#include "dashboard/block_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace quorvel::dashboard {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxRegion = std::size_t{64} << 20;

std::uintptr_t align_up(std::uintptr_t v, std::size_t a) {
    return (v + a - 1) & ~(a - 1);
}

// Large regions given back are kept for the next arena, up to kKeptBytes in
// all: a result that is read again (the same query run twice, a task run
// after its query) then writes into memory that is already there instead of
// having every page of a new mapping cleared for it. They are marked as free
// to the kernel, which may still take them back when memory runs short (a
// later write then simply gets a new page).
constexpr std::size_t kKeptBytes = std::size_t{128} << 20;

class KeptRegions {
  public:
    // Every kept mapping is at least 4 MiB: this many fit in kKeptBytes.
    KeptRegions() { kept_.reserve(kKeptBytes / (2 * kHugePage)); }

    // A kept mapping of exactly this size, or null.
    void* take(std::size_t mapped) {
        std::lock_guard<std::mutex> lock(m_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->second != mapped) continue;
            void* const base = it->first;
            total_ -= mapped;
            kept_.erase(it);
            return base;
        }
        return nullptr;
    }
    // Keeps the mapping when there is room, else unmaps it.
    void give(void* base, std::size_t mapped, void* used, std::size_t used_size) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (mapped >= kHugePage && total_ + mapped <= kKeptBytes &&
                kept_.size() < kept_.capacity()) {
                (void)madvise(used, used_size, MADV_FREE);
                kept_.emplace_back(base, mapped);
                total_ += mapped;
                return;
            }
        }
        munmap(base, mapped);
    }

  private:
    std::mutex m_;
    std::vector<std::pair<void*, std::size_t>> kept_;
    std::size_t total_ = 0;
};

KeptRegions& kept_regions() {
    // Never destroyed: arenas may be released while the program exits.
    static auto* regions = new KeptRegions;
    return *regions;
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
    for (const auto& r : regions_) kept_regions().give(r.base, r.size, r.start, r.usable);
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
    regions_.reserve(regions_.size() + 1);
    void* base = huge ? kept_regions().take(mapped) : nullptr;
    const bool fresh = base == nullptr;
    if (fresh) {
        base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
    }
    char* start = static_cast<char*>(base);
    if (huge) {
        start =
            reinterpret_cast<char*>(align_up(reinterpret_cast<std::uintptr_t>(base), kHugePage));
        if (fresh) advise_huge_pages(start, size);
    }
    regions_.push_back({base, mapped, start, size});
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

void* BlockArena::take_rest(std::size_t n, std::size_t* size) {
    if (next_ == nullptr || static_cast<std::size_t>(end_ - next_) < n) add_region(n);
    void* const p = next_;
    *size = static_cast<std::size_t>(end_ - next_);
    next_ = end_;
    return p;
}

}  // namespace quorvel::dashboard
