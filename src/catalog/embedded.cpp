// The built-in catalogue texts, embedded at build time.

#include "catalog/catalog.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Places a file's bytes in .rodata, aligned to 16, between a _begin and an _end symbol. It then
// adds one zero byte after _end, so the text is NUL-terminated but the zero lies outside the
// begin-to-end range. .previous switches back to the section that was active before.
#define VELKIN_INCBIN(sym, path)                                   \
    __asm__(".section .rodata\n"                                   \
            ".global " #sym "_begin\n"                             \
            ".balign 16\n" #sym "_begin:\n"                        \
            ".incbin \"" path "\"\n"                               \
            ".global " #sym "_end\n" #sym "_end:\n"                \
            ".byte 0\n"                                            \
            ".previous\n");                                        \
    extern "C" const char sym##_begin[];                           \
    extern "C" const char sym##_end[];

VELKIN_INCBIN(velkin_catalog_curated, VELKIN_CATALOG_CURATED)
VELKIN_INCBIN(velkin_catalog_imported, VELKIN_CATALOG_IMPORTED)

namespace velkin::catalog {

std::string_view curated_text() {
    // The length is end minus begin, so the trailing zero byte from VELKIN_INCBIN is not counted.
    return {velkin_catalog_curated_begin, static_cast<std::size_t>(velkin_catalog_curated_end - velkin_catalog_curated_begin)};
}

std::string_view imported_text() {
    return {velkin_catalog_imported_begin,
            static_cast<std::size_t>(velkin_catalog_imported_end - velkin_catalog_imported_begin)};
}

namespace {

// The whole pages inside `text`: its first and last may hold other data.
void release_pages(std::string_view text) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end rounded down to page boundaries; the masks need a
    // power-of-two page size. For example, with 4096-byte pages and 0x3000 bytes at 0x1010, begin
    // is 0x2000 and end is 0x4000. Only that one whole page is released, and the partial pages at
    // both ends are kept.
    auto begin = (reinterpret_cast<std::uintptr_t>(text.data()) + page - 1) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(text.data()) + text.size()) & ~(page - 1);
    // A text that covers no whole page leaves end at or below begin, so nothing is released.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

void release_text_pages() {
    release_pages(curated_text());
    release_pages(imported_text());
}

}  // namespace velkin::catalog
