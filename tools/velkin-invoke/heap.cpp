#include "heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace velkin::invoke {

namespace {

constexpr std::uintptr_t kHugePage = 2u << 20;
constexpr int kHeapPad = 32 << 20;  // the heap grows by this much beyond each need

}  // namespace

void use_huge_heap_pages() {
    mallopt(M_MMAP_THRESHOLD, kHeapPad);
    mallopt(M_TRIM_THRESHOLD, 2 * kHeapPad);
    mallopt(M_TOP_PAD, kHeapPad);
    // One block grows the heap by the pad; freed, it stays the heap's top.
    void* block = std::malloc(1 << 20);
    if (!block) return;
    // Its address is taken before the free: a freed pointer's value is not to be used.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    std::free(block);
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
    // Refused where the kernel has no huge pages: the heap stays as it was.
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace velkin::invoke
