/*
 * Tunes glibc malloc for the shell: one arena, and idle-time trims coalesced through a flag.
 */
#include "desktop/heap.hpp"

#include <malloc.h>

#include <glib.h>

namespace velkin::shell {
namespace {

constexpr int kArenas = 1;
bool g_trim_scheduled = false;

gboolean trim(gpointer) {
    // Cleared first, so a request made after this trim schedules a new one.
    g_trim_scheduled = false;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

}  // namespace

void limit_heap_arenas() { mallopt(M_ARENA_MAX, kArenas); }

void release_free_heap_soon() {
    if (g_trim_scheduled) return;
    g_trim_scheduled = true;
    g_idle_add_full(G_PRIORITY_LOW, trim, nullptr, nullptr);
}

}  // namespace velkin::shell
